import { call } from "./call";
import { read_json_or_error as R } from "./readers";
import type { ChangesPage } from "./records";
import { api_path } from "./request_forms";

export function list_changes(since: string | null | undefined, limit: number): Promise<ChangesPage> {
  return call(api_path(["storage", "changes"], { since, limit }), undefined, R<ChangesPage>, "Could not load changes.");
}
