import type { DriveFile, DriveFolder } from "../../lib/api/records";
import { format_bytes } from "../../lib/ui/format";
import { counted } from "../../lib/ui/plural";
import { trash_note } from "./view_lists";

export function TrashBanner({ files, folders, onEmptyTrash }: { files: DriveFile[]; folders: DriveFolder[]; onEmptyTrash: () => void }) {
  const { count, bytes } = trash_note(files, folders);
  return (
    <div className="trash-banner">
      <div className="trash-intro">
        Deleted files wait here. They still count toward your storage until you empty the Trash.
        {count > 0 && (
          <button className="btn ghost small danger" onClick={onEmptyTrash}>
            Empty trash
          </button>
        )}
      </div>
      {count > 0 && (
        <div className="trash-note">
          {counted(count, "item")}
          {bytes > 0 ? ` · ${format_bytes(bytes)}` : ""}. Still using your storage. Empty the Trash to free it up.
        </div>
      )}
    </div>
  );
}
