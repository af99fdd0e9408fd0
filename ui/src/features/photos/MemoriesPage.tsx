import "../../lib/ui/card_page.css";
import "./photos.css";
import { useEffect, useState } from "react";
import { list_memories } from "../../lib/api/memories";
import type { MemoryGroup } from "../../lib/api/records";
import { error_text } from "../../lib/rest/error_text";
import { Icon } from "../../lib/ui/icons";
import { counted } from "../../lib/ui/plural";
import { MediaGrid, MediaPreviewDialog, is_video_tile, type MediaItem } from "./MediaPreview";
import { MemoriesSettingsDialog } from "./MemoriesSettingsDialog";

export const MEMORIES_FAILED_TEXT = "Could not load your memories.";

export interface MemoriesPageProps {
  signedIn: boolean;
  settingsOpen: boolean;
  onSettingsClose: () => void;
  onDownload: (item: MediaItem) => void;
}

export function years_ago_text(years: number): string {
  return years === 1 ? "1 year ago" : `${years} years ago`;
}

type Loaded = { state: "loading" } | { state: "failed"; error: string } | { state: "loaded"; groups: MemoryGroup[] };

// Read again at every change of the settings; the memories shown stay until the new ones arrive.
function use_memories(signedIn: boolean, settingsChanged: number): Loaded {
  const [loaded, setLoaded] = useState<Loaded>({ state: "loading" });
  useEffect(() => {
    if (!signedIn) return;
    let live = true;
    setLoaded((shown) => (shown.state === "loaded" ? shown : { state: "loading" }));
    list_memories().then(
      (groups) => live && setLoaded({ state: "loaded", groups }),
      (failure: unknown) => live && setLoaded({ state: "failed", error: error_text(failure, MEMORIES_FAILED_TEXT) }),
    );
    return () => {
      live = false;
    };
  }, [signedIn, settingsChanged]);
  return loaded;
}

// Videos among a day's memories are counted as videos; the rest of the count as photos.
function group_counts(group: MemoryGroup): string {
  const videos = group.files.filter(is_video_tile).length;
  const photos = Math.max(0, group.count - videos);
  if (videos === 0) return counted(photos, "photo");
  return photos === 0 ? counted(videos, "video") : `${counted(photos, "photo")} and ${counted(videos, "video")}`;
}

export function MemoriesPage({ signedIn, settingsOpen, onSettingsClose, onDownload }: MemoriesPageProps) {
  const [settingsChanged, setSettingsChanged] = useState(0);
  const loaded = use_memories(signedIn, settingsChanged);
  const [preview, setPreview] = useState<MediaItem | null>(null);

  if (!signedIn) return <div className="empty">Sign in to see your memories.</div>;
  if (loaded.state === "loading") return <div className="empty">Loading…</div>;
  if (loaded.state === "failed") return <div className="empty">{loaded.error}</div>;
  return (
    <div className="photos">
      {loaded.groups.length === 0 ? (
        <div className="bk-empty">
          <div className="bk-empty-ic">
            <Icon name="picture" size={28} />
          </div>
          <div className="bk-empty-title">No memories today</div>
          <div className="bk-empty-text">Photos you have backed up will resurface here on the day they were taken in past years.</div>
        </div>
      ) : (
        loaded.groups.map((group) => (
          <section key={group.key} className="ph-section">
            <h3 className="ph-head">{years_ago_text(group.yearsAgo)}</h3>
            <div className="ph-sub">{`${group.subtitle} · ${group_counts(group)}`}</div>
            <MediaGrid items={group.files} onOpen={setPreview} previewing={preview !== null} />
          </section>
        ))
      )}
      <MediaPreviewDialog
        item={preview}
        items={loaded.groups.flatMap((group) => group.files)}
        onShow={setPreview}
        onDownload={onDownload}
        onClose={() => setPreview(null)}
      />
      {settingsOpen && <MemoriesSettingsDialog onClose={onSettingsClose} onSaved={() => setSettingsChanged((count) => count + 1)} />}
    </div>
  );
}
