// Picture grids of the Photos and Memories pages, and the preview a tile opens.
import type { MemoryGroup } from "../../lib/api/records";
import { step_on_arrows } from "../../lib/ui/preview_step";
import { use_modal_dialog } from "../../lib/ui/use_modal_dialog";
import { shown_name } from "../../lib/ui/item_name";

export type MediaItem = MemoryGroup["files"][number];

const VIDEO_NAME = /\.(mp4|mov|webm|m4v)$/i;

export function is_video_tile(item: MediaItem): boolean {
  return item.mimeType.startsWith("video/");
}

// The preview also trusts the name, so a clip stored with a generic type still plays.
export function plays_as_video(item: MediaItem): boolean {
  return is_video_tile(item) || VIDEO_NAME.test(item.name);
}

// While a preview is open the tiles carry no tooltip: the one under the pointer would otherwise
// float over the preview it opened.
export function MediaGrid({ items, onOpen, previewing = false }: { items: readonly MediaItem[]; onOpen: (item: MediaItem) => void; previewing?: boolean }) {
  return (
    <div className="ph-grid">
      {items.map((item) => (
        <button
          key={item.id}
          className="ph-tile"
          title={previewing ? undefined : shown_name(item.name)}
          aria-label={shown_name(item.name)}
          onClick={() => onOpen(item)}
        >
          {is_video_tile(item) ? <video src={item.url} muted preload="metadata" /> : <img src={item.url} alt={shown_name(item.name)} loading="lazy" />}
        </button>
      ))}
    </div>
  );
}

export interface MediaPreviewProps {
  item: MediaItem | null;
  // The page's items in their order, which Left and Right go through.
  items: readonly MediaItem[];
  onShow: (item: MediaItem) => void;
  onDownload: (item: MediaItem) => void;
  onClose: () => void;
}

function PreviewBox({ item, items, onShow, onDownload, onClose }: MediaPreviewProps & { item: MediaItem }) {
  const { backdropProps, dialogProps } = use_modal_dialog({ label: `Preview of ${shown_name(item.name)}`, onClose });
  return (
    <div className="overlay" {...backdropProps}>
      <div className="modal ph-preview" {...dialogProps} onKeyDown={step_on_arrows(items, item, onShow)}>
        <div className="ph-preview-head">
          <span className="ph-preview-name" title={shown_name(item.name)}>
            {shown_name(item.name)}
          </span>
          <span className="spacer" />
          <button className="btn" onClick={() => onDownload(item)}>
            Download
          </button>
          <button className="ph-close" aria-label="Close" title="Close" onClick={onClose}>
            <svg width="18" height="18" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" aria-hidden="true">
              <path d="M6 6l12 12M18 6L6 18" />
            </svg>
          </button>
        </div>
        <div className="ph-preview-body">
          {plays_as_video(item) ? <video src={item.url} controls autoPlay /> : <img src={item.url} alt={shown_name(item.name)} />}
        </div>
      </div>
    </div>
  );
}

// The dialog keeps its place while Left and Right change the item, so focus stays inside it.
export function MediaPreviewDialog(props: MediaPreviewProps) {
  if (props.item === null) return null;
  return <PreviewBox {...props} item={props.item} />;
}
