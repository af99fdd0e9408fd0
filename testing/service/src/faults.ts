// Fault rules: for the next N requests that match origin, method and path pattern, do something a
// failing network or service would do instead of (or on top of) the normal answer.
import { validateHeaderValue } from "node:http";
import { HttpError } from "./http.ts";

export interface RedirectSpec {
  /** Intermediate hops before the chain comes back to the original URL. */
  hops: number;
  to: "same" | "other";
  status: number;
}

export interface FaultAction {
  status?: number;
  body?: unknown;
  rawBody?: string;
  contentType?: string;
  gzip?: boolean;
  drop?: boolean;
  cutAfter?: number;
  delayMs?: number;
  redirect?: RedirectSpec;
  partSize?: number;
  partCount?: number;
  repeatCursor?: boolean;
  /** The change feed serves every change as its own entry, not each item's latest change. */
  feedHistory?: boolean;
  chunked?: boolean;
  /** The request is served as usual, but its reply goes out with no body at all. */
  emptyBody?: boolean;
}

export interface FaultRule {
  id: number;
  origin: "api" | "object" | null;
  method: string | null;
  pattern: RegExp;
  path: string;
  accountId: string | null;
  skip: number;
  remaining: number;
  action: FaultAction;
}

export interface RuleInput {
  origin?: unknown;
  method?: unknown;
  path?: unknown;
  times?: unknown;
  skip?: unknown;
}

/** `*` matches any run of characters; everything else is literal. Matched against the path only. */
function globToRegExp(glob: string): RegExp {
  const escaped = glob.split("*").map((part) => part.replace(/[.+?^${}()|[\]\\]/g, "\\$&"));
  return new RegExp(`^${escaped.join(".*")}$`);
}

function optionalCount(value: unknown, name: string, fallback: number): number {
  if (value === undefined) return fallback;
  if (typeof value !== "number" || !Number.isSafeInteger(value) || value < 0) {
    throw new HttpError(400, `${name} must be a non-negative integer`);
  }
  return value;
}

/** A status Node would refuse to send, or a client could not read, is a mistake of the test. */
function checkStatus(value: unknown, name: string): number {
  if (typeof value !== "number" || !Number.isInteger(value) || value < 100 || value > 599) {
    throw new HttpError(400, `${name} must be an integer from 100 to 599`);
  }
  return value;
}

/** Refused when the rule is added: at reply time Node would throw on CR, LF or other control characters. */
function checkHeaderValue(value: unknown, name: string): void {
  if (typeof value !== "string") throw new HttpError(400, `${name} must be a string`);
  try {
    validateHeaderValue(name, value);
  } catch {
    throw new HttpError(400, `${name} must be a valid header value (no CR, LF or other control characters)`);
  }
}

const ACTION_KEYS = [
  "status", "body", "rawBody", "contentType", "gzip", "drop", "cutAfter", "delayMs",
  "redirect", "partSize", "partCount", "repeatCursor", "feedHistory", "chunked",
  "emptyBody",
] as const;

function parseRedirect(value: unknown): RedirectSpec {
  const spec = (value ?? {}) as Record<string, unknown>;
  const to = spec.to ?? "same";
  if (to !== "same" && to !== "other") throw new HttpError(400, "redirect.to must be same or other");
  return {
    hops: optionalCount(spec.hops, "redirect.hops", 1),
    to,
    status: spec.status === undefined ? 302 : checkStatus(spec.status, "redirect.status"),
  };
}

function parseAction(input: Record<string, unknown>): FaultAction {
  const action: Record<string, unknown> = {};
  for (const key of ACTION_KEYS) {
    if (input[key] !== undefined) action[key] = input[key];
  }
  if (Object.keys(action).length === 0) throw new HttpError(400, "a fault rule needs an action");
  if (action.status !== undefined) checkStatus(action.status, "status");
  if (action.contentType !== undefined) checkHeaderValue(action.contentType, "contentType");
  if (action.redirect !== undefined) action.redirect = parseRedirect(action.redirect);
  return action as FaultAction;
}

export class FaultBook {
  private rules: FaultRule[] = [];
  private nextId = 1;

  add(input: Record<string, unknown>, accountId: string | null): FaultRule {
    const { origin, method, path } = input as RuleInput;
    if (typeof path !== "string" || path === "") throw new HttpError(400, "path must be a string");
    if (origin !== undefined && origin !== "api" && origin !== "object") {
      throw new HttpError(400, "origin must be api or object");
    }
    if (method !== undefined && typeof method !== "string") throw new HttpError(400, "method must be a string");
    const rule: FaultRule = {
      id: this.nextId++,
      origin: origin ?? null,
      method: method ? method.toUpperCase() : null,
      pattern: globToRegExp(path),
      path,
      accountId,
      skip: optionalCount(input.skip, "skip", 0),
      remaining: optionalCount(input.times, "times", 1),
      action: parseAction(input),
    };
    this.rules.push(rule);
    return rule;
  }

  /** Finds the first live rule for this request and counts the request against it. */
  take(origin: "api" | "object", method: string, path: string, accountId: string | null): FaultRule | undefined {
    const rule = this.rules.find((r) => r.remaining > 0 && applies(r, origin, method, path, accountId));
    if (!rule) return undefined;
    if (rule.skip > 0) {
      rule.skip -= 1;
      return undefined;
    }
    rule.remaining -= 1;
    return rule;
  }

  list(): FaultRule[] {
    return this.rules.filter((r) => r.remaining > 0);
  }

  /** Drops every rule, or only the rules of one account. */
  clear(accountId: string | null = null): void {
    this.rules = accountId === null ? [] : this.rules.filter((r) => r.accountId !== accountId);
  }
}

function applies(rule: FaultRule, origin: string, method: string, path: string, accountId: string | null): boolean {
  if (rule.origin && rule.origin !== origin) return false;
  // A rule without a method leaves CORS preflights alone, so it hits the request it was meant for.
  if (rule.method ? rule.method !== method : method === "OPTIONS") return false;
  if (rule.accountId && rule.accountId !== accountId) return false;
  return rule.pattern.test(path);
}
