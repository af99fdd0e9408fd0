// Fills the notices module with the licences of the packages that the build actually put into the
// bundle: every module under node_modules names its package, whose licence file is copied as is.
import { existsSync, readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import type { Plugin } from "vite";
import { host_notices_text } from "./host_notices";

const PLACEHOLDER = /(["'`])__LUMEN_THIRD_PARTY_NOTICES__\1/;
const LICENCE_FILE = /^(licen[cs]e|copying)(\.(md|txt))?$/i;

// The package folder of a module path, or none when the module is the project's own.
export function package_root(id: string): string | null {
  const path = id.replace(/^\0/, "").split("?")[0]!;
  const at = path.lastIndexOf("/node_modules/");
  if (at < 0) return null;
  const rest = path.slice(at + "/node_modules/".length).split("/");
  const name_parts = rest[0]!.startsWith("@") ? 2 : 1;
  if (rest.length <= name_parts) return null;
  return path.slice(0, at) + "/node_modules/" + rest.slice(0, name_parts).join("/");
}

interface PackageNotice {
  name: string;
  version: string;
  license: string;
  text: string;
}

function read_notice(root: string): PackageNotice {
  const manifest = JSON.parse(readFileSync(join(root, "package.json"), "utf8")) as {
    name: string;
    version: string;
    license?: string;
  };
  const file = readdirSync(root).find((name) => LICENCE_FILE.test(name));
  const text = file ? readFileSync(join(root, file), "utf8").trim() : `Licensed under ${manifest.license ?? "unknown terms"}.`;
  return { name: manifest.name, version: manifest.version, license: manifest.license ?? "unknown", text };
}

export function notices_text(roots: Iterable<string>): string {
  const notices = [...new Set(roots)]
    .filter((root) => existsSync(join(root, "package.json")))
    .map(read_notice)
    .sort((a, b) => a.name.localeCompare(b.name));
  const intro = "Lumenhold Drive's interface includes the following third-party software.\n";
  return (
    intro +
    notices.map((notice) => `\n${"=".repeat(72)}\n${notice.name} ${notice.version} (${notice.license})\n\n${notice.text}\n`).join("")
  );
}

export function third_party_notices(): Plugin {
  return {
    name: "lumen-third-party-notices",
    apply: "build",
    renderChunk(code) {
      if (!PLACEHOLDER.test(code)) return null;
      const roots = [...this.getModuleIds()].map(package_root).filter((root): root is string => root !== null);
      return { code: code.replace(PLACEHOLDER, () => JSON.stringify(notices_text(roots) + host_notices_text())), map: null };
    },
  };
}
