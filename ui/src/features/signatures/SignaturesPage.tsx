import "../../lib/ui/card_page.css";
import "./signatures.css";
import { useEffect, useState } from "react";
import type { SignatureRequest } from "../../lib/api/records";
import { list_signature_requests } from "../../lib/api/signatures";
import { Icon } from "../../lib/ui/icons";
import type { OnNotice } from "../../lib/ui/notice";
import { use_page_list } from "../../lib/ui/use_page_list";
import { SignatureRequestDialog } from "./SignatureRequestDialog";
import { status_label, status_tone } from "./signature_texts";
import { format_date } from "../../lib/ui/format";

export interface SignaturesPageProps {
  signedIn: boolean;
  refreshKey: number;
  onNotice: OnNotice;
}

function Card({ request, onOpen }: { request: SignatureRequest; onOpen: () => void }) {
  const counts = request.status === "SENT" || request.status === "COMPLETED" ? ` · ${request.signed}/${request.signers} signed` : "";
  return (
    <button className="bk-card sig-card" onClick={onOpen}>
      <div className="bk-ic">
        <Icon name="pencil" size={19} />
      </div>
      <div className="bk-info">
        <div className="bk-name">{request.title}</div>
        <div className="bk-meta">
          <span className={`sig-status ${status_tone(request.status)}`}>{status_label(request.status)}</span>
          {counts} · {format_date(request.createdAt)}
        </div>
      </div>
    </button>
  );
}

export function SignaturesPage({ signedIn, refreshKey, onNotice }: SignaturesPageProps) {
  const { items: requests, error, load } = use_page_list(list_signature_requests, "Could not load your signature requests.");
  const [openId, setOpenId] = useState<string | null>(null);

  useEffect(() => {
    if (signedIn) load();
  }, [signedIn, refreshKey]);

  if (!signedIn) return <div className="empty">Sign in to send documents for signature.</div>;
  return (
    <div className="card-page">
      <div className="page-intro">
        <p className="page-intro-s">Documents you’ve sent for signature. Start one from a PDF’s menu (“Send for signature”); recipients sign on the web.</p>
      </div>
      {error !== null && <div className="sig-error">{error}</div>}
      {requests === null ? (
        <div className="empty">Loading…</div>
      ) : requests.length === 0 ? (
        <div className="bk-empty">
          <div className="bk-empty-title">No signature requests yet</div>
          <div className="bk-empty-text">Right-click a PDF and choose “Send for signature”.</div>
        </div>
      ) : (
        <div className="bk-list">
          {requests.map((request) => (
            <Card key={request.id} request={request} onOpen={() => setOpenId(request.id)} />
          ))}
        </div>
      )}
      {openId !== null && <SignatureRequestDialog id={openId} onClose={() => setOpenId(null)} onChanged={load} onNotice={onNotice} />}
    </div>
  );
}
