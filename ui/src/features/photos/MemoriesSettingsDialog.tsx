import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { get_memories_settings, save_memories_settings } from "../../lib/api/memories";
import type { MemoriesSettings } from "../../lib/api/records";
import { error_text } from "../../lib/rest/error_text";
import { use_modal_dialog } from "../../lib/ui/use_modal_dialog";
import { hide_before_field, hide_before_value } from "./hide_before";
import { shown_name } from "../../lib/ui/item_name";

export const SETTINGS_LOAD_FAILED_TEXT = "Could not load your Memories settings.";
export const SETTINGS_SAVE_FAILED_TEXT = "Could not save your Memories settings.";

type Change = Partial<Omit<MemoriesSettings, "excludedFolders">>;

function use_memories_settings(on_saved: () => void) {
  const [settings, setSettings] = useState<MemoriesSettings | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [settled, setSettled] = useState(0);
  // Saves are numbered; only the newest one's reply is shown, so a slow earlier reply never
  // overwrites what a later change set.
  const latest_save = useRef(0);
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    get_memories_settings().then(
      (loaded) => live.current && setSettings(loaded),
      (failure: unknown) => live.current && setError(error_text(failure, SETTINGS_LOAD_FAILED_TEXT)),
    );
    return () => {
      live.current = false;
    };
  }, []);

  const save = async (change: Change): Promise<void> => {
    const mine = ++latest_save.current;
    const newest = (): boolean => live.current && mine === latest_save.current;
    setSaving(true);
    setError(null);
    try {
      const saved = await save_memories_settings(change);
      on_saved();
      if (newest()) setSettings(saved);
    } catch (failure) {
      if (newest()) setError(error_text(failure, SETTINGS_SAVE_FAILED_TEXT));
    } finally {
      if (newest()) {
        setSaving(false);
        setSettled((count) => count + 1);
      }
    }
  };
  return { settings, error, saving, settled, save };
}

// The date field keeps what is typed to itself: a date field reports every step of a year being
// typed (0002, 0020, 0202, 2020) as a whole date, so only leaving the field or Enter saves. What
// was sent stays in the field until the save settles; then the settings show again.
function HideBeforeField({ shown, settled, onCommit }: { shown: string | null; settled: number; onCommit: (value: string | null) => void }) {
  const [draft, setDraft] = useState<string | null>(null);
  const sent = useRef<string | null>(null);
  const committed = hide_before_field(shown);
  useEffect(() => {
    setDraft(null);
    sent.current = null;
  }, [settled]);
  const commit = (input: HTMLInputElement): void => {
    // A half-typed date reads as empty; that is no request to clear the setting.
    if (input.validity.badInput) return;
    const value = input.value;
    if (value === (sent.current ?? committed)) return;
    sent.current = value;
    onCommit(hide_before_value(value));
  };
  const on_key = (event: KeyboardEvent<HTMLInputElement>): void => {
    if (event.key === "Enter") commit(event.currentTarget);
  };
  return (
    <input
      type="date"
      className="ms-date"
      aria-label="Hide photos before"
      value={draft ?? committed}
      onChange={(event) => setDraft(event.target.value)}
      onBlur={(event) => commit(event.currentTarget)}
      onKeyDown={on_key}
    />
  );
}

export interface MemoriesSettingsDialogProps {
  onClose: () => void;
  // Each saved change, so the page behind shows the memories it now leaves out.
  onSaved?: () => void;
}

export function MemoriesSettingsDialog({ onClose, onSaved = () => undefined }: MemoriesSettingsDialogProps) {
  const { backdropProps, dialogProps } = use_modal_dialog({ label: "Memories settings", onClose });
  const { settings, error, saving, settled, save } = use_memories_settings(onSaved);

  return (
    <div className="overlay" {...backdropProps}>
      <div className="modal ms-dialog" {...dialogProps}>
        <h2>Memories settings</h2>
        {error !== null && <div className="ms-error">{error}</div>}
        {settings === null ? (
          <p className="ms-loading">Loading…</p>
        ) : (
          <div className="ms-body">
            <button className="ms-row ms-toggle-row" role="switch" aria-checked={settings.notify} disabled={saving} onClick={() => void save({ notify: !settings.notify })}>
              <span className="ms-text">
                <span className="ms-title">Daily reminder</span>
                <span className="ms-sub">A once-a-day notification when there are memories to revisit.</span>
              </span>
              <span className={settings.notify ? "ms-toggle on" : "ms-toggle"} aria-hidden="true" />
            </button>
            <div className="ms-row">
              <span className="ms-text">
                <span className="ms-title">Hide photos before</span>
                <span className="ms-sub">Leave older photos out of Memories.</span>
              </span>
              <HideBeforeField shown={settings.hideBefore} settled={settled} onCommit={(hideBefore) => void save({ hideBefore })} />
            </div>
            <div className="ms-section">Hidden folders</div>
            {settings.excludedFolders.length === 0 ? (
              <div className="ms-sub ms-none">No folders are hidden. Use "Hide from Memories" on a folder to leave its photos out.</div>
            ) : (
              settings.excludedFolders.map((folder) => (
                <div key={folder.id} className="ms-folder">
                  <span className="ms-folder-name">{shown_name(folder.name)}</span>
                  <button
                    className="btn small"
                    disabled={saving}
                    onClick={() => void save({ excludedFolderIds: settings.excludedFolderIds.filter((id) => id !== folder.id) })}
                  >
                    Show again
                  </button>
                </div>
              ))
            )}
          </div>
        )}
        <div className="modal-actions">
          <button className="btn primary" onClick={onClose}>
            Done
          </button>
        </div>
      </div>
    </div>
  );
}
