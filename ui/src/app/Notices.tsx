import { LicensesDialog } from "../lib/ui/LicensesDialog";

// The licence notices stay reachable from the sidebar until the About card offers them.
export function Notices() {
  return <LicensesDialog className="link notices-link" />;
}
