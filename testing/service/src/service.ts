// The one value every handler works on: state, where bytes live, the signing secret and origins.
import { saveState, type State } from "./state.ts";
import type { FaultBook } from "./faults.ts";
import type { RequestLog } from "./log.ts";

export interface Service {
  state: State;
  /** Folder of state.json when --data was given; null keeps state in memory only. */
  dataDir: string | null;
  /** Folder of object and part bytes (inside dataDir, or a temporary folder). */
  blobDir: string;
  /** HMAC key of presigned URLs, made at start, so URLs of an earlier run are refused. */
  secret: Buffer;
  apiOrigin: string;
  objectOrigin: string;
  faults: FaultBook;
  log: RequestLog;
}

export function persist(svc: Service): void {
  if (svc.dataDir) saveState(svc.dataDir, svc.state);
}
