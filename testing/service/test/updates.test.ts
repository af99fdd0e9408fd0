// The update host: a manifest and an artifact whose minisign signature holds for the test's key,
// checked here with Ed25519 itself and, where installed, with the minisign tool.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash, createPublicKey, generateKeyPairSync, randomBytes, verify } from "node:crypto";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { startTestService, type TestService } from "../src/testing.ts";

let svc: TestService;
let dir: string;
let key: { keyId: string; seed: string; publicKey: string };
before(async () => {
  svc = await startTestService();
  dir = mkdtempSync(join(tmpdir(), "lumen-updates-"));
  const pair = generateKeyPairSync("ed25519");
  const jwk = (k: typeof pair.publicKey, part: "x" | "d") => Buffer.from(k.export({ format: "jwk" })[part]!, "base64url");
  key = { keyId: randomBytes(8).toString("base64"), seed: jwk(pair.privateKey, "d").toString("base64"), publicKey: jwk(pair.publicKey, "x").toString("base64") };
  writeFileSync(join(dir, "update.key.json"), JSON.stringify(key));
  writeFileSync(join(dir, "artifact"), "the new program");
});
after(async () => {
  await fetch(`${svc.controlBase}/updates`, { method: "DELETE" });
  await svc.stop();
  rmSync(dir, { recursive: true, force: true });
});

const origin = () => new URL(svc.apiBase).origin;

async function offer(body: Record<string, unknown>): Promise<Response> {
  return fetch(`${svc.controlBase}/updates`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ artifactPath: join(dir, "artifact"), keyFile: join(dir, "update.key.json"), ...body }),
  });
}

describe("the update host", () => {
  it("serves a manifest whose artifact carries a signature that verifies with the key", async () => {
    assert.equal((await offer({ version: "1.2.0", target: "linux-x86_64", notes: "Faster." })).status, 201);
    const manifest = (await (await fetch(`${origin()}/dl/drive/latest.json`)).json()) as any;
    assert.equal(manifest.version, "1.2.0");
    assert.equal(manifest.notes, "Faster.");
    assert.ok(!Number.isNaN(Date.parse(manifest.pub_date)));
    const entry = manifest.platforms["linux-x86_64"];
    const artifact = Buffer.from(await (await fetch(entry.url)).arrayBuffer());
    assert.equal(artifact.toString(), "the new program");

    const lines = Buffer.from(entry.signature, "base64").toString().split("\n");
    const signed = Buffer.from(lines[1]!, "base64");
    assert.equal(signed.subarray(0, 2).toString(), "ED");
    assert.deepEqual(signed.subarray(2, 10), Buffer.from(key.keyId, "base64"));
    const publicKey = createPublicKey({ key: { kty: "OKP", crv: "Ed25519", x: Buffer.from(key.publicKey, "base64").toString("base64url") }, format: "jwk" });
    const digest = createHash("blake2b512").update(artifact).digest();
    assert.ok(verify(null, digest, publicKey, signed.subarray(10)));
    const comment = lines[2]!.replace(/^trusted comment: /, "");
    assert.match(comment, /\tversion:1\.2\.0\ttarget:linux-x86_64$/, "the comment names what was signed");
    assert.ok(verify(null, Buffer.concat([signed.subarray(10), Buffer.from(comment)]), publicKey, Buffer.from(lines[3]!, "base64")));

    let minisign = true;
    try {
      execFileSync("minisign", ["-v"], { stdio: "ignore" });
    } catch {
      minisign = false;
    }
    if (minisign) {
      const pub = Buffer.concat([Buffer.from("Ed"), Buffer.from(key.keyId, "base64"), Buffer.from(key.publicKey, "base64")]).toString("base64");
      writeFileSync(join(dir, "artifact.minisig"), Buffer.from(entry.signature, "base64"));
      execFileSync("minisign", ["-V", "-q", "-P", pub, "-m", join(dir, "artifact")]);
    }
  });

  it("signs an older release as that release when asked, for tests of refusals", async () => {
    assert.equal((await offer({ version: "9.9.9", target: "linux-x86_64", signedVersion: "1.0.0" })).status, 201);
    const manifest = (await (await fetch(`${origin()}/dl/drive/latest.json`)).json()) as any;
    const comment = Buffer.from(manifest.platforms["linux-x86_64"].signature, "base64").toString().split("\n")[2]!;
    assert.match(comment, /\tversion:1\.0\.0\ttarget:linux-x86_64$/);
  });

  it("serves nothing once the offer is withdrawn, and refuses an offer it cannot read", async () => {
    await fetch(`${svc.controlBase}/updates`, { method: "DELETE" });
    assert.equal((await fetch(`${origin()}/dl/drive/latest.json`)).status, 404);
    assert.equal((await offer({ version: "1.2.0", target: "linux-x86_64", artifactPath: join(dir, "missing") })).status, 400);
    assert.equal((await offer({ target: "linux-x86_64" })).status, 400);
  });
});
