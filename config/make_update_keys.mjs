// Makes a throwaway update signing key pair for builds that are not releases, in the build
// folder: the public key as the updater's setting takes it, and the private key for the test
// update host that signs updates with it. Keeps an existing pair.
//
// node make_update_keys.mjs --out DIR
//   DIR/update.pub        a minisign public-key file
//   DIR/pubkey.b64        the base64 text of that file (the updater's setting)
//   DIR/update.key.json   {keyId, seed, publicKey} in base64 (private, mode 0600)
import { generateKeyPairSync, randomBytes } from "node:crypto";
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const at = process.argv.indexOf("--out");
if (at < 0 || !process.argv[at + 1]) throw new Error("--out DIR is required");
const out = process.argv[at + 1];
const secretFile = join(out, "update.key.json");

if (!existsSync(secretFile) || !existsSync(join(out, "pubkey.b64"))) {
  mkdirSync(out, { recursive: true, mode: 0o700 });
  const { publicKey, privateKey } = generateKeyPairSync("ed25519");
  const raw = (key) => Buffer.from(key.export({ format: "jwk" })[key.type === "public" ? "x" : "d"], "base64url");
  const keyId = randomBytes(8);
  const pub = raw(publicKey);
  const keyLine = Buffer.concat([Buffer.from("Ed"), keyId, pub]).toString("base64");
  const keyIdHex = Buffer.from(keyId).reverse().toString("hex").toUpperCase();
  const file = `untrusted comment: minisign public key ${keyIdHex}\n${keyLine}\n`;
  writeFileSync(join(out, "update.pub"), file);
  writeFileSync(join(out, "pubkey.b64"), Buffer.from(file).toString("base64"));
  const secret = { keyId: keyId.toString("base64"), seed: raw(privateKey).toString("base64"), publicKey: pub.toString("base64") };
  writeFileSync(secretFile, JSON.stringify(secret) + "\n", { mode: 0o600 });
}
