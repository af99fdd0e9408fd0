import { POST, call } from "./call";
import { read_json_or_fixed_error as F } from "./readers";
import type { EmailInAlias } from "./records";
import { api_path } from "./request_forms";

export function get_email_in_alias(): Promise<EmailInAlias> {
  return call(api_path(["ingest", "alias"]), undefined, F<EmailInAlias>, "Could not load your email-in address.");
}

export function regenerate_email_in_alias(): Promise<{ address: string }> {
  return call(api_path(["ingest", "alias", "regenerate"]), POST, F<{ address: string }>, "Could not update your email-in address.");
}
