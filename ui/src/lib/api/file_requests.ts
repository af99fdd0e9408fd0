import { DELETE, call } from "./call";
import { expect_ok_or_fixed_error as K, read_json_or_error as R } from "./readers";
import type { FileRequest } from "./records";
import { api_path, json_init } from "./request_forms";

export interface FileRequestDraft {
  folderId: string;
  title?: string;
  expiresAt?: string;
  maxFiles?: number;
}

export function create_file_request(draft: FileRequestDraft): Promise<FileRequest> {
  const { folderId, title, expiresAt, maxFiles } = draft;
  const body = { folderId, title, expiresAt, maxFiles };
  return call(api_path(["file-requests"]), json_init("POST", body), R<FileRequest>, "Could not create the file request.");
}

export function list_file_requests(): Promise<FileRequest[]> {
  return call(api_path(["file-requests"]), undefined, R<FileRequest[]>, "Could not load your file requests.");
}

export function revoke_file_request(id: string): Promise<void> {
  return call(api_path(["file-requests", id]), DELETE, K, "Could not revoke the request.");
}
