// The banner's install: one at a time from here, its progress as a fraction, and back to the
// offer without a word when it fails.
import { useState } from "react";
import { install_update, type Update } from "../../lib/host/updater";

export interface UpdateInstall {
  installing: boolean;
  progress: number;
  update_now: () => void;
}

export function use_update_install(update: Update | null): UpdateInstall {
  const [installing, setInstalling] = useState(false);
  const [progress, setProgress] = useState(0);
  const update_now = (): void => {
    if (!update || installing) return;
    setInstalling(true);
    setProgress(0);
    install_update(update, setProgress).catch(() => setInstalling(false));
  };
  return { installing, progress, update_now };
}
