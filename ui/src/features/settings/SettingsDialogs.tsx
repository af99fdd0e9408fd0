// The settings dialog with the two dialogs it opens above itself. A deletion that completes
// closes both and signs out, even when its dialog was closed while the call was out.
import type { ReactNode } from "react";
import type { Usage } from "../../lib/api/records";
import { DeleteAccountDialog } from "./DeleteAccountDialog";
import { SendFeedbackDialog } from "./SendFeedbackDialog";
import { SettingsDialog, type SettingsUser } from "./SettingsDialog";
import type { SettingsState } from "./use_settings_state";

export interface SettingsDialogsProps {
  user: SettingsUser | null;
  usage: Usage | null;
  settings: SettingsState;
  onSignOut: () => void;
  security?: ReactNode;
  licenses?: ReactNode;
}

export function SettingsDialogs({ user, usage, settings, onSignOut, security, licenses }: SettingsDialogsProps) {
  const deleted = (): void => {
    settings.set_delete_open(false);
    settings.set_open(false);
    onSignOut();
  };
  return (
    <>
      {settings.open && <SettingsDialog user={user} usage={usage} settings={settings} onSignOut={onSignOut} security={security} licenses={licenses} />}
      {settings.feedbackOpen && user && <SendFeedbackDialog user={user} onClose={() => settings.set_feedback_open(false)} />}
      {settings.deleteOpen && user && <DeleteAccountDialog onClose={() => settings.set_delete_open(false)} onDeleted={deleted} />}
    </>
  );
}
