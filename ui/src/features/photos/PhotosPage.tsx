import "../../lib/ui/card_page.css";
import "./photos.css";
import { useEffect, useRef, useState } from "react";
import { list_photos } from "../../lib/api/memories";
import { error_text } from "../../lib/rest/error_text";
import { Icon } from "../../lib/ui/icons";
import { MediaGrid, MediaPreviewDialog, type MediaItem } from "./MediaPreview";
import { group_by_month } from "./month_groups";
import { FIRST_PAGE, next_request, page_arrived, page_failed, page_started, type PagerState } from "./photo_pager";

export const PHOTOS_FAILED_TEXT = "Could not load your photos.";

function use_photo_pager(signedIn: boolean): { state: PagerState; load_more: () => void } {
  const [state, setState] = useState<PagerState>(FIRST_PAGE);
  // Mirrors the state at once, so two clicks before a render still start one request.
  const current = useRef(state);
  // A sign-out starts a new run; replies of the old one are dropped.
  const run = useRef(0);
  const update = (next: PagerState): void => {
    current.current = next;
    setState(next);
  };

  const load_more = (): void => {
    const cursor = next_request(current.current);
    if (cursor === undefined) return;
    const mine = run.current;
    update(page_started(current.current));
    list_photos(cursor).then(
      (page) => mine === run.current && update(page_arrived(current.current, page)),
      (failure: unknown) => mine === run.current && update(page_failed(current.current, error_text(failure, PHOTOS_FAILED_TEXT))),
    );
  };

  useEffect(() => {
    if (!signedIn) {
      run.current += 1;
      update(FIRST_PAGE);
    } else if (!current.current.loadedOnce) {
      load_more();
    }
  }, [signedIn]);

  return { state, load_more };
}

export function PhotosPage({ signedIn, onDownload }: { signedIn: boolean; onDownload: (item: MediaItem) => void }) {
  const { state, load_more } = use_photo_pager(signedIn);
  const [preview, setPreview] = useState<MediaItem | null>(null);

  if (!signedIn) return <div className="empty">Sign in to see your photos.</div>;
  if (state.error !== null && state.items.length === 0) return <div className="empty">{state.error}</div>;
  if (state.loadedOnce && state.items.length === 0) {
    return (
      <div className="bk-empty">
        <div className="bk-empty-ic">
          <Icon name="photos" size={28} />
        </div>
        <div className="bk-empty-title">No photos yet</div>
        <div className="bk-empty-text">Photos and videos you back up to your Drive show up here.</div>
      </div>
    );
  }
  return (
    <div className="photos">
      {group_by_month(state.items).map((group, index) => (
        <section key={index} className="ph-section">
          <h3 className="ph-head">{group.label}</h3>
          <MediaGrid items={group.items} onOpen={setPreview} previewing={preview !== null} />
        </section>
      ))}
      {!state.ended && (
        <div className="ph-more">
          <button className="btn" disabled={state.loading} onClick={load_more}>
            {state.loading ? "Loading…" : "Load more"}
          </button>
        </div>
      )}
      <MediaPreviewDialog item={preview} items={state.items} onShow={setPreview} onDownload={onDownload} onClose={() => setPreview(null)} />
    </div>
  );
}
