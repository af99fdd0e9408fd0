// The row under the title bar that offers an update, and shows its progress once started.
import "./updates.css";

export interface UpdateBannerProps {
  version: string;
  installing: boolean;
  progress: number;
  onUpdateNow: () => void;
  onLater: () => void;
}

export function UpdateBanner({ version, installing, progress, onUpdateNow, onLater }: UpdateBannerProps) {
  if (installing) {
    return (
      <div className="upbar busy">
        <span className="upbar-tx">Updating to {version}, the app will restart…</span>
        <div className="upbar-bar">
          <div style={{ width: `${Math.round(progress * 100)}%` }} />
        </div>
      </div>
    );
  }
  return (
    <div className="upbar">
      <span className="upbar-tx">
        <b>Update available</b> · version {version} is ready to install.
      </span>
      <button className="btn sm" onClick={onUpdateNow}>
        Update now
      </button>
      <button className="upbar-later" onClick={onLater}>
        Later
      </button>
    </div>
  );
}
