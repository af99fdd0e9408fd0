// The two ways of having the Drive on this computer: the sync folder and the on-demand drive.
import "../../lib/ui/card_page.css";
import "./sync.css";
import { useState } from "react";
import { Icon } from "../../lib/ui/icons";
import type { SyncSelection, SyncStatus } from "./engine/types";
import { FilesOnDemandCard } from "./FilesOnDemandCard";
import { OnDemandDriveCard } from "./OnDemandDriveCard";
import { SyncScopeChooser } from "./SyncScopeChooser";
import { scope_summary, status_line } from "./sync_texts";

export interface SyncActions {
  onTurnOnSync: (selection: SyncSelection) => void;
  onChangeWhatSyncs: (selection: SyncSelection) => void;
  onSyncNow: () => void;
  onCancel: () => void;
  onStopSyncing: () => void;
  onOpenFolder: () => void;
  onShowCopies: () => void;
  onTurnOn: (letter: string) => void;
  onTurnOff: () => void;
  onFreeUpSpace: () => void;
  onOpenDrive: () => void;
}

export interface SyncPageProps extends SyncActions {
  signedIn: boolean;
  root: string | null;
  progress: SyncStatus | null;
  freeLetters: string[];
  realDrive: boolean;
  vfsLetter: string | null;
  cacheSize: number;
  selection: SyncSelection;
}

export function SyncPage(props: SyncPageProps) {
  const { signedIn, root, progress, selection } = props;
  const [changing, setChanging] = useState(false);
  if (!signedIn) return <div className="empty">Sign in to set up sync.</div>;
  if (root === null || changing) {
    const setup = root === null;
    return (
      <div className="sync">
        <SyncScopeChooser
          initial={selection}
          title={setup ? "Set up your Lumenhold Drive" : "Change what syncs"}
          confirmLabel={setup ? "Turn on Sync" : "Save"}
          onCancel={setup ? undefined : () => setChanging(false)}
          onConfirm={(chosen) => {
            if (setup) {
              props.onTurnOnSync(chosen);
              return;
            }
            setChanging(false);
            props.onChangeWhatSyncs(chosen);
          }}
        />
        {setup && <DriveSection {...props} />}
      </div>
    );
  }
  const status = status_line(progress);
  const running = progress?.state === "running";
  return (
    <div className="sync">
      <div className="page-intro">
        <p className="page-intro-s">Keep your Lumenhold Drive on this computer so you can open its files locally, even offline. There are two ways. Use either, or both.</p>
      </div>
      <section className="sync-section">
        <div className="bk-title">Keep files on this computer</div>
        <div className="bk-sub">A folder that also works offline. Changes here and in your Drive stay matched, both directions.</div>
        <div className="bk-card">
          <div className="bk-ic">
            <Icon name="folder" size={19} />
          </div>
          <div className="bk-info">
            <div className="bk-name" title={root}>
              {root}
            </div>
            <div className="bk-meta">
              <span className={`sync-status sync-status-${status.tone}`}>{status.text}</span>
              {!running && progress?.copies?.length ? (
                <>
                  {" "}
                  <button className="sync-show" onClick={props.onShowCopies}>
                    Show
                  </button>
                </>
              ) : null}
              {" · "}
              {scope_summary(selection)}
            </div>
          </div>
          <div className="bk-acts">
            <button className="btn" title="Stops syncing to this computer. Your already-downloaded files stay." onClick={props.onStopSyncing}>
              Stop syncing
            </button>
            <button className="btn" onClick={props.onOpenFolder}>
              Open folder
            </button>
            <button className="btn" onClick={() => setChanging(true)}>
              Change what syncs
            </button>
            {running ? (
              <button className="btn" onClick={props.onCancel}>
                Cancel
              </button>
            ) : (
              <button className="btn primary" onClick={props.onSyncNow}>
                Sync now
              </button>
            )}
          </div>
        </div>
      </section>
      <FilesOnDemandCard />
      <DriveSection {...props} />
    </div>
  );
}

// The on-demand drive does not depend on the sync folder: its card shows whenever a drive is on
// (so it can still be opened and turned off) or can be turned on, with sync on or not.
function DriveSection(props: SyncPageProps) {
  if (!props.realDrive && props.vfsLetter === null) return null;
  return (
    <section className="sync-section">
      <div className="bk-title">
        Browse your whole Drive <span className="sync-beta">beta</span>
      </div>
      <div className="bk-sub">See everything in your file manager. Each file downloads only when you open it, so it never fills up this computer.</div>
      <OnDemandDriveCard
        freeLetters={props.freeLetters}
        letter={props.vfsLetter}
        cacheSize={props.cacheSize}
        onTurnOn={props.onTurnOn}
        onTurnOff={props.onTurnOff}
        onFreeUpSpace={props.onFreeUpSpace}
        onOpen={props.onOpenDrive}
      />
    </section>
  );
}
