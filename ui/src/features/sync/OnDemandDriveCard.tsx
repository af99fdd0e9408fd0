// The on-demand drive: a folder that shows the whole Drive and downloads a file when it is opened.
// The host names each such folder by a letter; the card shows the folder, which is what the user
// finds in the file manager.
import { useState } from "react";
import { Icon } from "../../lib/ui/icons";
import { format_bytes } from "../../lib/ui/format";

export interface OnDemandDriveCardProps {
  freeLetters: string[];
  letter: string | null;
  cacheSize: number;
  onTurnOn: (letter: string) => void;
  onTurnOff: () => void;
  onFreeUpSpace: () => void;
  onOpen: () => void;
}

// Where the host puts the drive of a letter; the page shows it as the user's file manager does.
export function drive_place(letter: string): string {
  return `~/Lumenhold Drives/${letter}`;
}

export function OnDemandDriveCard({ freeLetters, letter, cacheSize, onTurnOn, onTurnOff, onFreeUpSpace, onOpen }: OnDemandDriveCardProps) {
  const [chosen, setChosen] = useState("");
  return (
    <div className="bk-card">
      <div className="bk-ic">
        <Icon name="drive" size={19} />
      </div>
      {letter !== null ? (
        <>
          <div className="bk-info">
            <div className="bk-name">On in {drive_place(letter)}</div>
            <div className="bk-meta">
              {cacheSize > 0 ? `Using ${format_bytes(cacheSize)} on this computer for opened files.` : "Files download the moment you open them."}
            </div>
          </div>
          <div className="bk-acts">
            <button className="btn" title={`Opens ${drive_place(letter)} in the file manager.`} onClick={onOpen}>
              Open
            </button>
            {cacheSize > 0 && (
              <button className="btn" title="Removes downloaded copies. Files you kept offline stay." onClick={onFreeUpSpace}>
                Free up space
              </button>
            )}
            <button className="btn" title="Removes the drive from the file manager." onClick={onTurnOff}>
              Turn off
            </button>
          </div>
        </>
      ) : (
        <>
          <div className="bk-info">
            <div className="bk-name">Not turned on</div>
            <div className="bk-meta">Pick a folder for it to add it to the file manager.</div>
          </div>
          <div className="bk-acts sync-letter">
            <label className="sync-letter-label">
              Folder
              <select value={chosen} onChange={(event) => setChosen(event.target.value)}>
                <option value="">Choose…</option>
                {freeLetters.map((free) => (
                  <option key={free} value={free}>
                    {drive_place(free)}
                  </option>
                ))}
              </select>
            </label>
            <button className="btn primary" disabled={chosen === ""} onClick={() => onTurnOn(chosen)}>
              Turn on
            </button>
          </div>
        </>
      )}
    </div>
  );
}
