import { useEffect } from "react";
import { init_ui_scale } from "../lib/settings/ui_scale";

// The interface size and its keyboard shortcuts, installed once.
export function use_interface_size(): void {
  useEffect(() => init_ui_scale(), []);
}
