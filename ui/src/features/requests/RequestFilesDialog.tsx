import "./requests.css";
import { useState } from "react";
import { create_file_request } from "../../lib/api/file_requests";
import { open_url } from "../../lib/host/bridge";
import { error_text } from "../../lib/rest/error_text";
import { DateField } from "../../lib/ui/DateField";
import { PARTIAL_EXPIRY_TEXT, today_local } from "../../lib/ui/dates";
import type { OnNotice } from "../../lib/ui/notice";
import { use_copied } from "../../lib/ui/use_copied";
import { use_modal_dialog } from "../../lib/ui/use_modal_dialog";
import { use_selected_field } from "../../lib/ui/use_selected_field";
import { expiry_in_past, file_request_draft, PAST_EXPIRY_TEXT, title_from_folder } from "./request_form";
import { shown_name } from "../../lib/ui/item_name";

export interface RequestFilesDialogProps {
  folder: { id: string; name: string };
  onClose: () => void;
  onNotice: OnNotice;
}

export function RequestFilesDialog({ folder, onClose, onNotice }: RequestFilesDialogProps) {
  const { backdropProps, dialogProps } = use_modal_dialog({ label: "Request files", onClose });
  const [title, setTitle] = useState(title_from_folder(folder.name));
  const title_field = use_selected_field();
  const [date, setDate] = useState("");
  const [datePartial, setDatePartial] = useState(false);
  const [maxFiles, setMaxFiles] = useState("");
  const [creating, setCreating] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [url, setUrl] = useState<string | null>(null);
  const { copied, copy } = use_copied();

  const create = async (): Promise<void> => {
    if (datePartial) {
      setError(PARTIAL_EXPIRY_TEXT);
      return;
    }
    if (expiry_in_past(date, new Date())) {
      setError(PAST_EXPIRY_TEXT);
      return;
    }
    setCreating(true);
    setError(null);
    try {
      const made = await create_file_request(file_request_draft(folder.id, { title, date, maxFiles }));
      setUrl(made.url);
      onNotice("Upload link created.");
    } catch (failure) {
      setError(error_text(failure, "Could not create the link."));
    } finally {
      setCreating(false);
    }
  };

  return (
    <div className="overlay" {...backdropProps}>
      <div className="modal" {...dialogProps}>
        <h2>Request files</h2>
        {url === null ? (
          <>
            <p className="sub">Create a link anyone can use to upload files into “{shown_name(folder.name)}”. No account needed to upload.</p>
            {error !== null && <div className="form-err">{error}</div>}
            <div className="field req-field">
              <label htmlFor="req-title">Title</label>
              <input id="req-title" ref={title_field} placeholder="What are you collecting?" value={title} onChange={(event) => setTitle(event.target.value)} />
            </div>
            <div className="field req-field">
              <label htmlFor="req-expires">Expires (optional)</label>
              <DateField
                id="req-expires"
                min={today_local(new Date())}
                value={date}
                placeholder="No expiry"
                onChange={(value, partial) => {
                  setDate(value);
                  setDatePartial(partial);
                }}
              />
              <div className="req-hint">Leave empty for no expiry.</div>
            </div>
            <div className="field req-field">
              <label htmlFor="req-max">Max files (optional)</label>
              <input id="req-max" type="number" min={1} placeholder="No limit" value={maxFiles} onChange={(event) => setMaxFiles(event.target.value)} />
            </div>
            <div className="modal-actions">
              <button className="btn" onClick={onClose}>
                Cancel
              </button>
              <button className="btn primary" disabled={creating} onClick={() => void create()}>
                {creating ? "Creating…" : "Create link"}
              </button>
            </div>
          </>
        ) : (
          <>
            <div className="field req-field">
              <label htmlFor="req-link">Upload link</label>
              <div className="req-row">
                <input id="req-link" readOnly value={url} onFocus={(event) => event.currentTarget.select()} />
                <button className="btn" onClick={() => copy(url)}>
                  {copied ? "Copied" : "Copy"}
                </button>
              </div>
              <div className="req-hint">Share this link. Files people upload land in “{shown_name(folder.name)}”.</div>
            </div>
            <div className="modal-actions">
              <button className="btn" onClick={() => void open_url(url).catch(() => undefined)}>
                Open link
              </button>
              <span className="spacer" />
              <button className="btn primary" onClick={onClose}>
                Done
              </button>
            </div>
          </>
        )}
      </div>
    </div>
  );
}
