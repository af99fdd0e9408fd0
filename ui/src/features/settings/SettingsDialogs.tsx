// The settings dialog with the two dialogs it opens above itself. A deletion that completes
// closes both and signs out, even when its dialog was closed while the call was out.
import { DeleteAccountDialog } from "./DeleteAccountDialog";
import { SendFeedbackDialog } from "./SendFeedbackDialog";
import { SettingsDialog, type SettingsDialogProps } from "./SettingsDialog";

export function SettingsDialogs(props: SettingsDialogProps) {
  const { user, settings, onSignOut } = props;
  const deleted = (): void => {
    settings.set_delete_open(false);
    settings.set_open(false);
    onSignOut();
  };
  return (
    <>
      {settings.open && <SettingsDialog {...props} />}
      {settings.feedbackOpen && user && <SendFeedbackDialog user={user} onClose={() => settings.set_feedback_open(false)} />}
      {settings.deleteOpen && user && <DeleteAccountDialog onClose={() => settings.set_delete_open(false)} onDeleted={deleted} />}
    </>
  );
}
