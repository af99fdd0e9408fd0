import { dialog_message, notification_permission_granted, type MessageButtons } from "./bridge";

export interface ConfirmOptions {
  title?: string;
  kind?: string;
  okLabel?: string;
  cancelLabel?: string;
}

// A native yes/no question; true only when the user pressed the yes button. A failing dialog
// rejects, and the caller then leaves the action undone.
export async function confirm_native(message: string, options: string | ConfirmOptions = {}): Promise<boolean> {
  const { title = "", kind, okLabel, cancelLabel } = typeof options === "string" ? { title: options } : options;
  const yes = okLabel ?? "Yes";
  const buttons: MessageButtons =
    okLabel === undefined && cancelLabel === undefined ? "YesNo" : { OkCancelCustom: [yes, cancelLabel ?? "No"] };
  const pressed = await dialog_message(message, title, kind, buttons);
  return pressed === yes;
}

async function notifications_permitted(): Promise<boolean> {
  const decided = Notification.permission;
  const permitted =
    decided === "granted" || decided === "denied" ? decided === "granted" : await notification_permission_granted();
  if (permitted) return true;
  return (await Notification.requestPermission()) === "granted";
}

// A desktop notification when permitted; a notification that cannot be shown is simply not shown.
export async function notify_desktop(title: string, body: string): Promise<void> {
  try {
    if (typeof Notification === "undefined") return;
    if (!(await notifications_permitted())) return;
    new Notification(title, { body });
  } catch {
    // nothing to tell the user
  }
}
