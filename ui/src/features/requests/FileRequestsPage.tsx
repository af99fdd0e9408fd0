import "../../lib/ui/card_page.css";
import "./requests.css";
import { useEffect } from "react";
import { list_file_requests, revoke_file_request } from "../../lib/api/file_requests";
import type { FileRequest } from "../../lib/api/records";
import { open_url } from "../../lib/host/bridge";
import { error_text } from "../../lib/rest/error_text";
import { Icon } from "../../lib/ui/icons";
import { shown_name } from "../../lib/ui/item_name";
import { counted } from "../../lib/ui/plural";
import { use_page_list } from "../../lib/ui/use_page_list";

function Card({ request, onRevoke }: { request: FileRequest; onRevoke: () => void }) {
  const name = shown_name(request.title || request.folderName || "Upload link");
  return (
    <div className="bk-card" role="group" aria-label={name}>
      <div className="bk-ic">
        <Icon name="upload" size={19} />
      </div>
      <div className="bk-info">
        <div className="bk-name">{name}</div>
        <div className="bk-meta">
          {request.accepting ? <span className="bk-meta-ok">Active</span> : <span className="req-closed">Closed</span>}
          {` · ${counted(request.uploadCount, "upload")}`}
          {request.folderName ? ` · ${shown_name(request.folderName)}` : ""}
        </div>
      </div>
      <div className="bk-acts">
        <button className="btn" onClick={() => void navigator.clipboard.writeText(request.url).catch(() => undefined)}>
          Copy link
        </button>
        <button className="btn" onClick={() => void open_url(request.url).catch(() => undefined)}>
          Open
        </button>
        <button className="bk-btn danger" title="Revoke link" aria-label="Revoke link" onClick={onRevoke}>
          <Icon name="bin" size={16} />
        </button>
      </div>
    </div>
  );
}

// refreshKey: raised by the toolbar's Refresh, which reads the list again.
export function FileRequestsPage({ signedIn, refreshKey = 0 }: { signedIn: boolean; refreshKey?: number }) {
  const { items: requests, error, setError, load } = use_page_list(list_file_requests, "Could not load your file requests.");

  useEffect(() => {
    if (signedIn) load();
  }, [signedIn, refreshKey]);

  const revoke = async (request: FileRequest): Promise<void> => {
    try {
      await revoke_file_request(request.id);
      load();
    } catch (failure) {
      setError(error_text(failure, "Could not revoke the request."));
    }
  };

  if (!signedIn) return <div className="empty">Sign in to manage file requests.</div>;
  return (
    <div className="card-page">
      <div className="page-intro">
        <p className="page-intro-s">Links that let anyone upload files into one of your folders. Create one from a folder’s menu (“Request files”).</p>
      </div>
      {error !== null && <div className="req-error">{error}</div>}
      {requests === null ? (
        <div className="empty">Loading…</div>
      ) : requests.length === 0 ? (
        <div className="bk-empty">
          <div className="bk-empty-title">No file requests yet</div>
          <div className="bk-empty-text">Open a folder’s menu and choose “Request files” to make an upload link.</div>
        </div>
      ) : (
        <div className="bk-list">
          {requests.map((request) => (
            <Card key={request.id} request={request} onRevoke={() => void revoke(request)} />
          ))}
        </div>
      )}
    </div>
  );
}
