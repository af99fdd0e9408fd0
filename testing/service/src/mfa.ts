// Two-step sign-in of an account: the authenticator secret, its QR picture and the recovery codes.
// Recovery codes are kept only as sha256 digests and each one is struck out when it is used.
import crypto from "node:crypto";
import zlib from "node:zlib";
import qrcode from "qrcode-generator";
import { hashToken } from "./accounts.ts";
import { persist, type Service } from "./service.ts";
import type { Account } from "./state.ts";
import { totpMatches } from "./totp.ts";

export const RECOVERY_CODE_COUNT = 10;
const RECOVERY_ALPHABET = "abcdefghjkmnpqrstuvwxyz23456789";

/** What two-step sign-in keeps beside the account's own fields. */
export interface MfaFields {
  /** A secret handed out by set-up that no code has confirmed yet. */
  pendingTotpSecret?: string;
  recoveryCodeHashes?: string[];
  /** The account may not turn two-step sign-in off. */
  mfaRequired?: boolean;
}

export type MfaAccount = Account & MfaFields;

function recoveryCode(): string {
  const bytes = crypto.randomBytes(10);
  const chars = Array.from(bytes, (b) => RECOVERY_ALPHABET[b % RECOVERY_ALPHABET.length]).join("");
  return `${chars.slice(0, 5)}-${chars.slice(5)}`;
}

/** New recovery codes for the account; the ones it had stop working. */
export function newRecoveryCodes(svc: Service, account: MfaAccount): string[] {
  const codes = Array.from({ length: RECOVERY_CODE_COUNT }, recoveryCode);
  account.recoveryCodeHashes = codes.map(hashToken);
  persist(svc);
  return codes;
}

/** A recovery code counts once: a match is struck out before the answer is given. */
function useRecoveryCode(svc: Service, account: MfaAccount, code: string): boolean {
  const digest = hashToken(code.trim().toLowerCase());
  const index = (account.recoveryCodeHashes ?? []).indexOf(digest);
  if (index < 0) return false;
  account.recoveryCodeHashes!.splice(index, 1);
  persist(svc);
  return true;
}

/** The second step of a sign-in: the authenticator's current code, or an unused recovery code. */
export function secondStepMatches(svc: Service, account: MfaAccount, code: string): boolean {
  if (!account.twoStep || !account.totpSecret) return false;
  return totpMatches(account.totpSecret, code) || useRecoveryCode(svc, account, code);
}

export function otpauthUri(account: Account, secret: string): string {
  const label = encodeURIComponent(`Lumenhold:${account.email}`);
  return `otpauth://totp/${label}?secret=${secret}&issuer=Lumenhold&algorithm=SHA1&digits=6&period=30`;
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes: Buffer): number {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff]! ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function pngChunk(type: string, data: Buffer): Buffer {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, "ascii");
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])));
  return Buffer.concat([head, data, crc]);
}

/** A black-on-white greyscale PNG of the QR code of `text`, with the standard four-module margin. */
export function qrPng(text: string, scale = 4): Buffer {
  const qr = qrcode(0, "M");
  qr.addData(text, "Byte");
  qr.make();
  const modules = qr.getModuleCount();
  const margin = 4;
  const side = (modules + 2 * margin) * scale;
  const rows: Buffer[] = [];
  for (let y = 0; y < side; y += 1) {
    const row = Buffer.alloc(side + 1, 255);
    row[0] = 0; // no filter
    const r = Math.floor(y / scale) - margin;
    for (let x = 0; x < side; x += 1) {
      const c = Math.floor(x / scale) - margin;
      if (r >= 0 && r < modules && c >= 0 && c < modules && qr.isDark(r, c)) row[x + 1] = 0;
    }
    rows.push(row);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(side, 0);
  header.writeUInt32BE(side, 4);
  header[8] = 8; // bit depth
  header[9] = 0; // greyscale
  const signature = Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]);
  const image = zlib.deflateSync(Buffer.concat(rows));
  return Buffer.concat([signature, pngChunk("IHDR", header), pngChunk("IDAT", image), pngChunk("IEND", Buffer.alloc(0))]);
}

export function qrDataUrl(text: string): string {
  return `data:image/png;base64,${qrPng(text).toString("base64")}`;
}
