// Starting and stopping a stand-in: used by main.ts and by the TypeScript tests.
import crypto from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import type http from "node:http";
import { prepareBlobDir } from "./blobs.ts";
import { FaultBook } from "./faults.ts";
import { RequestLog } from "./log.ts";
import { startListener } from "./server.ts";
import { emptyState } from "./state.ts";
import { openState } from "./state_files.ts";
import { flushState, newSaveSchedule, type Service } from "./service.ts";

export interface StartOptions {
  port?: number;
  objectPort?: number;
  dataDir?: string | null;
}

export interface RunningService {
  svc: Service;
  apiBase: string;
  objectOrigin: string;
  controlBase: string;
  stop(): Promise<void>;
}

function closeServer(server: http.Server): Promise<void> {
  server.closeAllConnections();
  return new Promise((resolve) => server.close(() => resolve()));
}

export async function startService(options: StartOptions = {}): Promise<RunningService> {
  const dataDir = options.dataDir ?? null;
  if (dataDir) fs.mkdirSync(dataDir, { recursive: true });
  const scratch = dataDir ? null : fs.mkdtempSync(path.join(os.tmpdir(), "lumen-service-"));
  const blobDir = dataDir ? path.join(dataDir, "blobs") : scratch!;
  prepareBlobDir(blobDir);
  const stored = dataDir ? openState(dataDir) : undefined;
  const svc: Service = {
    state: stored?.state ?? emptyState(),
    dataDir,
    blobDir,
    secret: crypto.randomBytes(32),
    apiOrigin: "",
    objectOrigin: "",
    faults: new FaultBook(),
    log: new RequestLog(),
    saving: newSaveSchedule(stored),
  };
  const api = await startListener(svc, "api", options.port ?? 0);
  const objects = await startListener(svc, "object", options.objectPort ?? 0);
  svc.apiOrigin = `http://127.0.0.1:${api.port}`;
  svc.objectOrigin = `http://127.0.0.1:${objects.port}`;
  return {
    svc,
    apiBase: `${svc.apiOrigin}/api`,
    objectOrigin: svc.objectOrigin,
    controlBase: `${svc.apiOrigin}/__control`,
    async stop() {
      await Promise.all([closeServer(api.server), closeServer(objects.server)]);
      await flushState(svc);
      if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
    },
  };
}
