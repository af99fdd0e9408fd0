import "./dialogs.css";
import { useEffect, useState } from "react";
import { get_download_url } from "../../lib/api/files";
import type { DriveFile } from "../../lib/api/records";
import { use_modal_dialog } from "../../lib/ui/use_modal_dialog";
import { preview_kind } from "./preview_kind";
import { step_on_arrows } from "../../lib/ui/preview_step";
import { use_latest_read } from "../../lib/ui/use_latest_read";
import { shown_name } from "../../lib/ui/item_name";

export interface FilePreviewDialogProps {
  file: DriveFile;
  onClose: () => void;
  onDownload: () => void;
  // The view's files, which Left and Right go through, and what shows another of them.
  files: readonly DriveFile[];
  onShow: (file: DriveFile) => void;
}

type Source = { state: "loading" } | { state: "ready"; url: string } | { state: "failed" };

export function FilePreviewDialog({ file, onClose, onDownload, files, onShow }: FilePreviewDialogProps) {
  const { backdropProps, dialogProps } = use_modal_dialog({ label: `Preview of ${shown_name(file.name)}`, onClose });
  const [source, setSource] = useState<Source>({ state: "loading" });
  const latest = use_latest_read();

  useEffect(() => {
    const still_wanted = latest.begin();
    setSource({ state: "loading" });
    get_download_url(file.id).then(
      (reply) => still_wanted() && setSource({ state: "ready", url: reply.url }),
      () => still_wanted() && setSource({ state: "failed" }),
    );
  }, [file.id]);

  let body;
  if (source.state === "loading") body = <p className="preview-note">Loading…</p>;
  else if (source.state === "failed") body = <p className="preview-note">Could not load a preview for this file.</p>;
  else {
    const kind = preview_kind(file);
    if (kind === "image") body = <img className="preview-image" src={source.url} alt={shown_name(file.name)} />;
    else if (kind === "pdf") body = <iframe className="preview-frame" src={source.url} title={shown_name(file.name)} />;
    else if (kind === "video") body = <video className="preview-video" src={source.url} controls autoPlay />;
    else if (kind === "audio") body = <audio className="preview-audio" src={source.url} controls autoPlay />;
    else body = <p className="preview-note">Preview isn’t available for this file type. Use Download to open it.</p>;
  }
  const on_key = step_on_arrows(files, file, onShow);
  return (
    <div className="overlay" {...backdropProps}>
      <div className="modal preview" {...dialogProps} onKeyDown={on_key}>
        <div className="preview-head">
          <span className="preview-name" title={shown_name(file.name)}>
            {shown_name(file.name)}
          </span>
          <span className="spacer" />
          <button className="btn" onClick={onDownload}>
            Download
          </button>
          <button className="btn ghost" onClick={onClose}>
            Close
          </button>
        </div>
        <div className="preview-body">{body}</div>
      </div>
    </div>
  );
}
