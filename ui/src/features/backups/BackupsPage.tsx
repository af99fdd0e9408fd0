import "../../lib/ui/card_page.css";
import type { BackupSource, BackupStatus } from "../../lib/host/records";
import { Icon } from "../../lib/ui/icons";
import { counted } from "../../lib/ui/plural";
import { meta_line } from "./meta_line";
import { shown_name } from "../../lib/ui/item_name";

export interface BackupsPageProps {
  signedIn: boolean;
  sources: BackupSource[];
  status: Map<string, BackupStatus>;
  onAdd: () => void;
  onBackUpNow: () => void;
  onRemove: (id: string) => void;
  onTogglePause: (source: BackupSource) => void;
}

function Card({ source, status, onRemove, onTogglePause }: { source: BackupSource; status: BackupStatus | undefined } & Pick<BackupsPageProps, "onRemove" | "onTogglePause">) {
  return (
    <div className="bk-card">
      <div className="bk-ic">
        <Icon name="folder" size={19} />
      </div>
      <div className="bk-info">
        <div className="bk-name">{shown_name(source.name)}</div>
        <div className="bk-path" title={source.path}>
          {source.path}
        </div>
        <div className="bk-meta">
          {meta_line(source, status).map((part, index) => (
            <span key={index} className={part.tone === "plain" ? undefined : `bk-meta-${part.tone}`}>
              {part.text}
            </span>
          ))}
        </div>
      </div>
      <div className="bk-acts">
        <button
          className="bk-btn"
          title={source.paused ? "Resume" : "Pause"}
          aria-label={source.paused ? "Resume" : "Pause"}
          onClick={() => onTogglePause(source)}
        >
          <Icon name={source.paused ? "play" : "pause"} size={16} />
        </button>
        <button
          className="bk-btn danger"
          title="Remove from backups (keeps the cloud copy)"
          aria-label="Remove from backups (keeps the cloud copy)"
          onClick={() => onRemove(source.id)}
        >
          <Icon name="bin" size={16} />
        </button>
      </div>
    </div>
  );
}

export function BackupsPage({ signedIn, sources, status, onAdd, onBackUpNow, onRemove, onTogglePause }: BackupsPageProps) {
  if (!signedIn) return <div className="empty">Sign in to set up backups.</div>;
  return (
    <div className="backups">
      <div className="page-intro">
        <p className="page-intro-s">
          Copy folders from this computer to your Lumenhold Drive. A folder is backed up when you add it, and again each time you choose Back up now. One-way: your local files never move.
        </p>
      </div>
      {sources.length === 0 ? (
        <div className="bk-empty">
          <div className="bk-empty-ic">
            <Icon name="upload" size={28} />
          </div>
          <div className="bk-empty-title">Nothing backed up yet</div>
          <div className="bk-empty-text">Choose a folder on this computer. Its files are copied to your Drive now, and again each time you choose Back up now.</div>
          <button className="btn primary" onClick={onAdd}>
            Back up a folder
          </button>
        </div>
      ) : (
        <>
          <div className="bk-head">
            <span className="bk-count">{counted(sources.length, "folder")}</span>
            <span className="bk-acts">
              <button className="btn" onClick={onBackUpNow}>
                Back up now
              </button>
              <button className="btn primary" onClick={onAdd}>
                Back up a folder
              </button>
            </span>
          </div>
          <div className="bk-list">
            {sources.map((source) => (
              <Card key={source.id} source={source} status={status.get(source.id)} onRemove={onRemove} onTogglePause={onTogglePause} />
            ))}
          </div>
        </>
      )}
    </div>
  );
}
