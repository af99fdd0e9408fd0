import "./dialogs.css";
import { useEffect, useState } from "react";
import type { FileVersion, FileVersionList } from "../../lib/api/records";
import { delete_version, list_versions, restore_version } from "../../lib/api/versions";
import { error_text } from "../../lib/rest/error_text";
import { format_bytes, format_date_time } from "../../lib/ui/format";
import { use_modal_dialog } from "../../lib/ui/use_modal_dialog";
import { use_latest_read } from "../../lib/ui/use_latest_read";
import { shown_name } from "../../lib/ui/item_name";

export interface VersionHistoryDialogProps {
  file: { id: string; name: string; createdAt?: string };
  onClose: () => void;
  onChanged: () => void;
  onDownload: (version: FileVersion) => void;
}

// The list's updatedAt moves with a rename too. The current content was written when the newest
// kept version was set aside for it; with none kept, the file still holds what it was made with.
function content_time(list: FileVersionList, createdAt: string | undefined): string {
  return list.versions[0]?.versionedAt ?? createdAt ?? list.current.updatedAt;
}

export function VersionHistoryDialog({ file, onClose, onChanged, onDownload }: VersionHistoryDialogProps) {
  const { backdropProps, dialogProps } = use_modal_dialog({ label: "Version history", onClose });
  const [list, setList] = useState<FileVersionList | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState<string | null>(null);
  const latest = use_latest_read();

  const load = (): void => {
    const still_wanted = latest.begin();
    setError(null);
    list_versions(file.id).then(
      (reply) => still_wanted() && setList(reply),
      (failure: unknown) => still_wanted() && setError(error_text(failure, "Could not load version history.")),
    );
  };

  useEffect(() => {
    setList(null);
    load();
  }, [file.id]);

  const change = async (version: FileVersion, work: () => Promise<void>, after: () => void, fallback: string): Promise<void> => {
    setBusy(version.id);
    setError(null);
    try {
      await work();
      after();
      load();
    } catch (failure) {
      setError(error_text(failure, fallback));
    } finally {
      setBusy((id) => (id === version.id ? null : id));
    }
  };

  return (
    <div className="overlay" {...backdropProps}>
      <div className="modal" {...dialogProps}>
        <h2>Version history</h2>
        <div className="versions-file">{shown_name(file.name)}</div>
        {error !== null && <div className="versions-error">{error}</div>}
        {list === null ? (
          // A first read that failed says so in the error line; "Loading…" would wait for ever.
          error === null && <p>Loading…</p>
        ) : (
          <>
            <p className="versions-kept">
              Kept for {list.retentionDays} days. Restoring makes that version current (the current one is saved as a version first).
            </p>
            <div className="versions-box">
              <div className="version-row">
                <span>
                  <b>Current</b> · {format_bytes(list.current.size)}
                </span>
                <span>{format_date_time(content_time(list, file.createdAt))}</span>
              </div>
              {list.versions.length === 0 ? (
                <p>No earlier versions yet.</p>
              ) : (
                list.versions.map((version) => (
                  <div key={version.id} className="version-row" aria-label={`Version of ${format_date_time(version.versionedAt)}`} role="group">
                    <span>
                      {format_bytes(version.size)}
                      {version.label ? ` · ${version.label}` : ""}
                      <br />
                      <span className="version-date">{format_date_time(version.versionedAt)}</span>
                    </span>
                    <span className="version-actions">
                      <button className="btn small" onClick={() => onDownload(version)}>
                        Download
                      </button>
                      <button
                        className="btn small"
                        disabled={busy === version.id}
                        onClick={() => void change(version, () => restore_version(file.id, version.id), onChanged, "Could not restore that version.")}
                      >
                        Restore
                      </button>
                      <button
                        className="btn small"
                        disabled={busy === version.id}
                        onClick={() => void change(version, () => delete_version(file.id, version.id), () => undefined, "Could not delete that version.")}
                      >
                        Delete
                      </button>
                    </span>
                  </div>
                ))
              )}
            </div>
          </>
        )}
        <div className="modal-actions">
          <button className="btn" onClick={onClose}>
            Close
          </button>
        </div>
      </div>
    </div>
  );
}
