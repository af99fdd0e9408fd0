import type { IncomingShare } from "../../lib/api/records";
import { Icon } from "../../lib/ui/icons";
import { shown_name } from "../../lib/ui/item_name";

function role_text(role: string): string {
  const lower = role.toLowerCase();
  return lower.charAt(0).toUpperCase() + lower.slice(1);
}

export function SharedWithMeList({ shares, onOpen }: { shares: IncomingShare[]; onOpen: (share: IncomingShare) => void }) {
  return (
    <div className="swm" role="table" aria-label="Shared with me">
      <div className="swm-row swm-head" role="row">
        <span role="columnheader">Name</span>
        <span role="columnheader">Owner</span>
        <span role="columnheader">Access</span>
        <span role="columnheader" />
      </div>
      {shares.map((share) => (
        <div key={share.folderId} className="swm-row" role="row">
          <span role="cell" className="name-cell">
            <span className="tile folder">
              <Icon name="folder" size={16} />
            </span>
            <button className="name-btn" onClick={() => onOpen(share)}>
              {shown_name(share.name)}
            </button>
          </span>
          <span role="cell">{share.ownerName}</span>
          <span role="cell">{role_text(share.role)}</span>
          <span role="cell" />
        </div>
      ))}
    </div>
  );
}
