// Body validation as strict as the real service's: every member named, typed, and nothing extra.
import { HttpError } from "./http.ts";

export type FieldType =
  | "string"
  | "nullableString"
  | "uint"
  | "uintArray"
  | "stringArray"
  | "boolean";

/** A field is required unless its spec says `optional`; an optional field may also be missing. */
export interface FieldSpec {
  type: FieldType;
  optional?: boolean;
}

export type Shape = Record<string, FieldSpec>;

const TYPE_TEXT: Record<FieldType, string> = {
  string: "must be a string",
  nullableString: "must be a string or null",
  uint: "must be a non-negative integer",
  uintArray: "must be an array of positive integers",
  stringArray: "must be an array of strings",
  boolean: "must be a boolean value",
};

function isUint(value: unknown): value is number {
  return typeof value === "number" && Number.isSafeInteger(value) && value >= 0;
}

function matches(type: FieldType, value: unknown): boolean {
  switch (type) {
    case "string":
      return typeof value === "string";
    case "nullableString":
      return value === null || typeof value === "string";
    case "uint":
      return isUint(value);
    case "uintArray":
      return Array.isArray(value) && value.every((v) => isUint(v) && v > 0);
    case "stringArray":
      return Array.isArray(value) && value.every((v) => typeof v === "string");
    case "boolean":
      return typeof value === "boolean";
  }
}

/**
 * Throws a 400 with the first problem, in the wording of the service's validator. Only own members
 * count: `in` would take "constructor" or "__proto__" for known members through the prototype.
 */
export function checkShape(body: Record<string, unknown>, shape: Shape): void {
  for (const key of Object.keys(body)) {
    if (!Object.hasOwn(shape, key)) throw new HttpError(400, `property ${key} should not exist`);
  }
  for (const [key, spec] of Object.entries(shape)) {
    if (!Object.hasOwn(body, key)) {
      if (spec.optional) continue;
      throw new HttpError(400, `${key} should not be empty`);
    }
    if (!matches(spec.type, body[key])) throw new HttpError(400, `${key} ${TYPE_TEXT[spec.type]}`);
  }
}

const NAME_BYTE_LIMIT = 255;
const CONTROL_CHARACTER = /[\u0000-\u001f\u007f]/;
// With the u flag a paired surrogate is one code point, so only a lone half matches.
const LONE_SURROGATE = /\p{Surrogate}/u;

const NAME_RULES: [refuses: (name: string) => boolean, text: string][] = [
  [(name) => name.length === 0, "name should not be empty"],
  [(name) => name === "." || name === "..", "name must not be . or .."],
  [(name) => LONE_SURROGATE.test(name), "name must be valid text (it holds a lone surrogate)"],
  [(name) => CONTROL_CHARACTER.test(name), "name must not contain control characters"],
  [(name) => name.includes("/"), "name must not contain /"],
  [(name) => Buffer.byteLength(name) > NAME_BYTE_LIMIT, `name must be at most ${NAME_BYTE_LIMIT} bytes in UTF-8`],
];

/** Names are single path components; every route that takes a name checks it here. */
export function checkName(name: string): void {
  const broken = NAME_RULES.find(([refuses]) => refuses(name));
  if (broken) throw new HttpError(400, broken[1]);
}
