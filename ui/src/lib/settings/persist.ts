import { config_set } from "../host/bridge";

// The keys the host keeps a copy of in client.json, so that the sync folder, the selection and
// the on-demand drive survive a loss of the page's storage. The order is the file's key order.
export const PERSISTED_SETTING_KEYS = [
  "lh:sync:root",
  "lh:sync:selection",
  "lh:sync:owners",
  "lh:sync:account",
  "lh:sync:accounts",
  "lh:sync:driveLetter",
  "lh:sync:driveMode",
  "lh:sync:quota",
  "lh:vfs:letter",
] as const;

export function persisted_settings_text(): string {
  const settings: Record<string, string> = {};
  for (const key of PERSISTED_SETTING_KEYS) {
    const value = localStorage.getItem(key);
    if (value !== null) settings[key] = value;
  }
  return JSON.stringify(settings);
}

// Sends the whole set every time, so whichever write the host runs last is complete.
export function persist_settings(): void {
  void config_set(persisted_settings_text());
}
