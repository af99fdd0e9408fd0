import "./sharing.css";
import { useEffect, useState } from "react";
import type { ShareLink } from "../../lib/api/records";
import { share_link, stop_sharing } from "../../lib/api/sharing";
import { error_text } from "../../lib/rest/error_text";
import { DateField } from "../../lib/ui/DateField";
import { local_date, PARTIAL_EXPIRY_TEXT } from "../../lib/ui/dates";
import type { OnNotice } from "../../lib/ui/notice";
import { use_copied } from "../../lib/ui/use_copied";
import { use_latest_read } from "../../lib/ui/use_latest_read";
import { use_modal_dialog } from "../../lib/ui/use_modal_dialog";
import { format_date, format_date_time } from "../../lib/ui/format";
import { earliest_expiry, link_expired, public_link, share_body } from "./share_form";
import { shown_name } from "../../lib/ui/item_name";

export interface ShareTarget {
  id: string;
  name: string;
  isFolder: boolean;
  shared: boolean;
}

export interface ShareLinkDialogProps {
  item: ShareTarget;
  onClose: () => void;
  onChanged: () => void;
  onNotice: OnNotice;
}

export function ShareLinkDialog({ item, onClose, onChanged, onNotice }: ShareLinkDialogProps) {
  const { backdropProps, dialogProps } = use_modal_dialog({ label: `Share ${shown_name(item.name)}`, onClose });
  const [shared, setShared] = useState(item.shared);
  const [link, setLink] = useState<ShareLink | null>(null);
  const [date, setDate] = useState("");
  const [datePartial, setDatePartial] = useState(false);
  const [password, setPassword] = useState("");
  const [removeMark, setRemoveMark] = useState(false);
  // Keeps the password field in view from "Remove" until the next save.
  const [replacing, setReplacing] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const { copied, copy } = use_copied();
  const latest = use_latest_read();
  const kind = item.isFolder ? "folders" : "files";
  const noun = item.isFolder ? "folder" : "file";
  const link_text = public_link(link?.token);

  useEffect(() => {
    if (!item.shared) return;
    const still_wanted = latest.begin();
    share_link(kind, item.id).then(
      (found) => {
        if (!still_wanted()) return;
        setLink(found);
        if (found.expiresAt) setDate(local_date(found.expiresAt));
      },
      (failure: unknown) => still_wanted() && setError(error_text(failure, "Could not load the link.")),
    );
  }, [item.id]);

  const save = async (): Promise<void> => {
    if (datePartial) {
      setError(PARTIAL_EXPIRY_TEXT);
      return;
    }
    const built = share_body({ date, password, removePassword: removeMark }, new Date());
    if ("error" in built) {
      setError(built.error);
      return;
    }
    const creating = !shared;
    setBusy(true);
    setError(null);
    try {
      setLink(await share_link(kind, item.id, built.body));
      setPassword("");
      setRemoveMark(false);
      setReplacing(false);
      setShared(true);
      onNotice(creating ? "Share link created." : "Share settings saved.");
      onChanged();
    } catch (failure) {
      setError(error_text(failure, "Could not update sharing."));
    } finally {
      setBusy(false);
    }
  };

  const stop = async (): Promise<void> => {
    setBusy(true);
    try {
      await stop_sharing(kind, item.id);
      onNotice("Sharing stopped.");
      onChanged();
      onClose();
    } catch (failure) {
      setError(error_text(failure, "Could not stop sharing."));
      setBusy(false);
    }
  };

  const protected_link = link?.hasPassword === true && !removeMark && !replacing;
  const expired = shared && link_expired(link?.expiresAt, new Date());
  const subtitle = expired
    ? `This link expired on ${format_date(link?.expiresAt)} and no longer opens. Choose a new date, or leave it empty for no expiry, and save.`
    : shared
      ? `Anyone with the link can view this ${noun}.`
      : `Create a link so anyone can view this ${noun}.`;
  return (
    <div className="overlay" {...backdropProps}>
      <div className="modal" {...dialogProps}>
        <h2>Share “{shown_name(item.name)}”</h2>
        <p className={expired ? "sub share-expired" : "sub"}>{subtitle}</p>
        {error !== null && <div className="form-err">{error}</div>}
        {shared && (
          <div className="field share-field">
            <label htmlFor="share-link">Link</label>
            <div className="share-row">
              <input id="share-link" readOnly value={link_text} onFocus={(event) => event.currentTarget.select()} />
              <button className="btn" disabled={link_text === ""} onClick={() => copy(link_text)}>
                {copied ? "Copied" : "Copy"}
              </button>
            </div>
          </div>
        )}
        <div className="field share-field">
          <label htmlFor="share-expires">Expires</label>
          <DateField
            id="share-expires"
            min={earliest_expiry(new Date())}
            value={date}
            placeholder="No expiry"
            onChange={(value, partial) => {
              setDate(value);
              setDatePartial(partial);
            }}
          />
          <div className="share-hint">Leave empty for no expiry.</div>
          {/* The service counts whole days from the save, so a link ends at the time of day it
              was saved, not at the end of the day picked: its own end is what is shown. */}
          {shared && link?.expiresAt && !expired && <div className="share-hint share-ends">This link ends on {format_date_time(link.expiresAt)}.</div>}
        </div>
        <div className="field share-field">
          <label htmlFor="share-password">Password (optional)</label>
          {protected_link ? (
            <div className="share-row">
              <span className="share-hint">Password protected.</span>
              <button
                className="btn"
                onClick={() => {
                  setRemoveMark(true);
                  setReplacing(true);
                }}
              >
                Remove
              </button>
            </div>
          ) : (
            <input
              id="share-password"
              type="password"
              autoComplete="new-password"
              placeholder={removeMark ? "Password will be removed on save" : "Set a password"}
              value={password}
              onChange={(event) => {
                setPassword(event.target.value);
                setRemoveMark(false);
              }}
            />
          )}
        </div>
        <div className="modal-actions">
          {shared && (
            <button className="btn danger-text" disabled={busy} onClick={() => void stop()}>
              Stop sharing
            </button>
          )}
          <span className="spacer" />
          <button className="btn" onClick={onClose}>
            Close
          </button>
          <button className="btn primary" disabled={busy} onClick={() => void save()}>
            {shared ? "Save changes" : "Create link"}
          </button>
        </div>
      </div>
    </div>
  );
}
