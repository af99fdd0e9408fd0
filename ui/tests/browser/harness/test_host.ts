// The host as the browser tests see it: commands answered from an in-memory model, every call
// recorded on window.__hostCalls for the test to read.
import { install_fake_host } from "../../../src/lib/host/fake_host";
import { transfer_handlers } from "./test_host_transfers";

export interface HostModel {
  token: string | null;
  config: string;
}

declare global {
  interface Window {
    __hostModel?: Partial<HostModel>;
    __hostCalls?: { cmd: string; args: Record<string, unknown> }[];
    // What the native dialogs answer, in order: save paths (null = cancelled) and confirmation
    // buttons; an empty queue saves nowhere and answers Yes.
    __saveAnswers?: (string | null)[];
    __confirmAnswers?: string[];
  }
}

export function install_test_host(): void {
  const model: HostModel = { token: null, config: "{}", ...window.__hostModel };
  const emit = (event: string, payload: unknown): void => host.emit(event, payload);
  const host = install_fake_host({
    ...transfer_handlers(emit),
    token_get: () => model.token,
    token_set: (args) => void (model.token = args.token as string),
    token_clear: () => void (model.token = null),
    config_get: () => model.config,
    config_set: (args) => void (model.config = args.data as string),
    vdrive_available: () => false,
    "plugin:dialog|save": () => window.__saveAnswers?.shift() ?? null,
    "plugin:dialog|message": () => window.__confirmAnswers?.shift() ?? "Yes",
    "plugin:app|version": () => "1.1.7",
  });
  window.__hostCalls = host.calls;
  window.__hostEmit = emit;
}
