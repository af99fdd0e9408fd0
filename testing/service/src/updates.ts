// The update host: the manifest at /dl/drive/latest.json and the artifacts it names, both set by
// a test through the control API. Artifacts are signed here, at test time, with a throwaway key
// the test names (a build's update-keys/update.key.json); no key is ever part of the stand-in.
import { createHash, createPrivateKey, sign } from "node:crypto";
import { readFileSync } from "node:fs";
import { HttpError, readJsonObject, reply, replyJson, type Exchange } from "./http.ts";
import type { Route, RouteContext } from "./router.ts";
import type { Service } from "./service.ts";

export const UPDATE_PREFIX = "/dl/drive/";
const MANIFEST = `${UPDATE_PREFIX}latest.json`;

interface Offer {
  manifest: Record<string, unknown>;
  artifacts: Map<string, Buffer>;
}

const offers = new WeakMap<Service, Offer>();

export interface SigningKey {
  keyId: string; // base64 of 8 bytes
  seed: string; // base64 of the 32-byte Ed25519 seed
  publicKey: string; // base64 of the 32-byte public key
}

function privateKeyOf(key: SigningKey) {
  const b64url = (text: string) => Buffer.from(text, "base64").toString("base64url");
  return createPrivateKey({ key: { kty: "OKP", crv: "Ed25519", d: b64url(key.seed), x: b64url(key.publicKey) }, format: "jwk" });
}

/** A minisign signature file over the content's BLAKE2b-512 hash, as base64 text (the manifest's form). */
export function minisignSignature(content: Buffer, key: SigningKey, trustedComment: string): string {
  const secret = privateKeyOf(key);
  const digest = createHash("blake2b512").update(content).digest();
  const signature = sign(null, digest, secret);
  const line = Buffer.concat([Buffer.from("ED"), Buffer.from(key.keyId, "base64"), signature]).toString("base64");
  const global = sign(null, Buffer.concat([signature, Buffer.from(trustedComment)]), secret).toString("base64");
  const file = `untrusted comment: signature from the test update host\n${line}\ntrusted comment: ${trustedComment}\n${global}\n`;
  return Buffer.from(file).toString("base64");
}

/** The trusted comment of a release: the updater installs an artifact only for the version and platform it names. */
export function releaseComment(version: string, target: string, name: string): string {
  return `timestamp:${Math.floor(Date.now() / 1000)}\tfile:${name}\tversion:${version}\ttarget:${target}`;
}

function text(body: Record<string, unknown>, key: string, required = true): string | undefined {
  const value = body[key];
  if (value === undefined && !required) return undefined;
  if (typeof value !== "string" || value === "") throw new HttpError(400, `${key} must be a non-empty string`);
  return value;
}

/**
 * POST /__control/updates {version, target, artifactPath, keyFile, notes?, pubDate?, signature?, signedVersion?}:
 * offers the file at artifactPath as `version` for `target`, signed with the key in keyFile for
 * that version (or for signedVersion, or with the given signature text, for tests of refusals).
 */
async function postUpdate({ svc, ex }: RouteContext): Promise<void> {
  const body = await readJsonObject(ex);
  const version = text(body, "version")!;
  const target = text(body, "target")!;
  let artifact: Buffer;
  let key: SigningKey;
  try {
    artifact = readFileSync(text(body, "artifactPath")!);
    key = JSON.parse(readFileSync(text(body, "keyFile")!, "utf8")) as SigningKey;
  } catch (error) {
    if (error instanceof HttpError) throw error;
    throw new HttpError(400, `cannot read the artifact or the key: ${(error as Error).message}`);
  }
  const name = `lumenhold-drive-${version}-${target}`;
  const signature = text(body, "signature", false) ??
    minisignSignature(artifact, key, releaseComment(text(body, "signedVersion", false) ?? version, target, name));
  const manifest = {
    version,
    notes: text(body, "notes", false) ?? `Lumenhold Drive ${version}`,
    pub_date: text(body, "pubDate", false) ?? new Date().toISOString(),
    platforms: { [target]: { url: `${svc.apiOrigin}${UPDATE_PREFIX}${name}`, signature } },
  };
  offers.set(svc, { manifest, artifacts: new Map([[name, artifact]]) });
  replyJson(ex, 201, manifest);
}

async function deleteUpdate({ svc, ex }: RouteContext): Promise<void> {
  offers.delete(svc);
  reply(ex, 204, {}, "");
}

export const updateControlRoutes: Route[] = [
  { method: "POST", pattern: "/updates", handler: postUpdate },
  { method: "DELETE", pattern: "/updates", handler: deleteUpdate },
];

/** Answers GETs under /dl/drive/; false for every other path. Nothing offered: 404. */
export async function handleUpdateHost(svc: Service, ex: Exchange): Promise<boolean> {
  const path = ex.url.pathname;
  if (ex.method !== "GET" || !path.startsWith(UPDATE_PREFIX)) return false;
  const offer = offers.get(svc);
  if (path === MANIFEST && offer) {
    replyJson(ex, 200, offer.manifest);
    return true;
  }
  const artifact = offer?.artifacts.get(path.slice(UPDATE_PREFIX.length));
  if (!artifact) throw new HttpError(404, `Cannot GET ${path}`);
  reply(ex, 200, { "Content-Type": "application/octet-stream" }, artifact);
  return true;
}
