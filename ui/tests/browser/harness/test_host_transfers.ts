// The host's transfer and backup commands as the browser tests see them: upload_paths uploads
// the files the test lays out in window.__localFiles to the stand-in and reports them through
// "xfer-progress" as the host would; the backup commands keep their sources in memory, and the
// test emits "backup-status" itself through window.__hostEmit.
import { API_BASE } from "../../../src/lib/config";
import type { BackupSource } from "../../../src/lib/host/records";
import type { Handler } from "../../../src/lib/host/fake_host";

declare global {
  interface Window {
    __localFiles?: Record<string, string>;
    // What the open dialog answers, in order; an empty queue answers as a cancelled dialog.
    __openAnswers?: unknown[];
    __hostEmit?: (event: string, payload: unknown) => void;
  }
}

type Emit = (event: string, payload: unknown) => void;

async function call(token: string, path: string, body: unknown): Promise<Record<string, unknown>> {
  const res = await fetch(`${API_BASE}${path}`, {
    method: "POST",
    headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
    body: JSON.stringify(body),
  });
  if (!res.ok) throw new Error(`${path}: ${res.status}`);
  return res.json();
}

async function upload_one(emit: Emit, token: string, path: string, folderId: string | null): Promise<void> {
  const name = path.split("/").pop() ?? path;
  const progress = (done: number, total: number, state: string, error: string | null = null) =>
    emit("xfer-progress", { id: `up:${path}`, name, kind: "upload", done, total, state, error });
  progress(0, 0, "running");
  const content = window.__localFiles?.[path];
  if (content === undefined) {
    progress(0, 0, "failed", "io");
    return;
  }
  const bytes = new TextEncoder().encode(content);
  try {
    const granted = await call(token, "/storage/upload-url", { folderId, mimeType: "text/plain", name, size: bytes.length });
    const put = await fetch(String(granted.url), { method: "PUT", body: bytes, headers: { "Content-Type": "text/plain" } });
    if (!put.ok) throw new Error(`PUT ${put.status}`);
    progress(bytes.length, bytes.length, "running");
    await call(token, "/storage/confirm", { folderId, key: granted.key, name });
    progress(bytes.length, bytes.length, "done");
  } catch {
    progress(0, 0, "failed", "network");
  }
}

export function transfer_handlers(emit: Emit): Record<string, Handler> {
  let sources: BackupSource[] = [];
  let made = 0;
  return {
    "plugin:dialog|open": () => window.__openAnswers?.shift() ?? null,
    upload_paths: (args) => {
      for (const path of args.paths as string[]) void upload_one(emit, args.token as string, path, (args.folderId as string | null) ?? null);
      return null;
    },
    list_backup_sources: () => sources,
    add_backup_source: (args) => {
      const path = args.path as string;
      made += 1;
      const source: BackupSource = { id: `src-${made}`, path, name: path.split("/").pop() ?? path, driveRootId: `root-${made}`, paused: false, lastRun: 0, fileCount: 0, byteSize: 0 };
      sources = [...sources, source];
      return source;
    },
    remove_backup_source: (args) => {
      sources = sources.filter((source) => source.id !== args.id);
      return null;
    },
    set_backup_paused: (args) => {
      sources = sources.map((source) => (source.id === args.id ? { ...source, paused: args.paused as boolean } : source));
      return null;
    },
    // A finished run as the host records it; the test sends the events.
    __test_finish_run: (args) => {
      sources = sources.map((source) =>
        source.id === args.id ? { ...source, lastRun: Math.floor(Date.now() / 1000), fileCount: args.fileCount as number, byteSize: args.byteSize as number } : source,
      );
      return null;
    },
  };
}
