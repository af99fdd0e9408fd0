// Helper for TypeScript tests: a stand-in in this process (or the one LUMEN_TEST_SERVICE_BASE
// names), accounts, fault rules and the request log through the control API.
import { startService, type RunningService } from "./start.ts";
import type { AccountOptions } from "./accounts.ts";
import type { LogEntry } from "./log.ts";

export type { AccountOptions as TestAccountOptions } from "./accounts.ts";

export interface TestAccount {
  id: string;
  email: string;
  password: string;
  token: string;
  /** Only for a two-step account: the base32 secret its codes come from. */
  totpSecret?: string;
}

export interface LogFilter {
  token?: string;
  origin?: "api" | "object";
}

export class TestService {
  private logMark = 0;

  constructor(
    readonly apiBase: string,
    readonly objectOrigin: string,
    readonly controlBase: string,
    private readonly running: RunningService | null,
  ) {}

  async control(method: string, path: string, body?: unknown): Promise<unknown> {
    const init: RequestInit = { method };
    if (body !== undefined) {
      init.body = JSON.stringify(body);
      init.headers = { "Content-Type": "application/json" };
    }
    const res = await fetch(`${this.controlBase}${path}`, init);
    const text = await res.text();
    if (res.status >= 400) throw new Error(`${method} ${path}: ${res.status} ${text}`);
    return text === "" ? null : JSON.parse(text);
  }

  async createAccount(options: AccountOptions = {}): Promise<TestAccount> {
    return (await this.control("POST", "/accounts", options)) as TestAccount;
  }

  /** Adds a fault rule; pass `token` so parallel tests never hit each other's rules. */
  async addFault(rule: Record<string, unknown>): Promise<number> {
    return ((await this.control("POST", "/faults", rule)) as { id: number }).id;
  }

  /** Requests since the last resetLog() of this helper, oldest first. */
  async log(filter: LogFilter = {}): Promise<LogEntry[]> {
    const query = new URLSearchParams({ after: String(this.logMark) });
    if (filter.token) query.set("token", filter.token);
    if (filter.origin) query.set("origin", filter.origin);
    return ((await this.control("GET", `/log?${query}`)) as { entries: LogEntry[] }).entries;
  }

  async resetLog(): Promise<void> {
    this.logMark = ((await this.control("GET", `/log?after=${Number.MAX_SAFE_INTEGER}`)) as { head: number }).head;
  }

  async stop(): Promise<void> {
    await this.running?.stop();
  }
}

export async function startTestService(): Promise<TestService> {
  const base = process.env.LUMEN_TEST_SERVICE_BASE;
  if (base) {
    const origin = base.replace(/\/+$/, "").replace(/\/api$/, "");
    const info = (await (await fetch(`${origin}/__control/info`)).json()) as Record<string, string>;
    return new TestService(info.apiBase!, info.objectOrigin!, info.controlBase!, null);
  }
  const running = await startService();
  return new TestService(running.apiBase, running.objectOrigin, running.controlBase, running);
}
