// The third-party software the program around the interface is built from: compiled into it, or
// linked from the system's libraries. Each notice is the Debian package's copyright file (which
// holds the licence texts), or a line naming the licence where that file is not installed.
import { existsSync, readFileSync } from "node:fs";

export interface HostComponent {
  name: string;
  license: string;
  // compiled: its code is part of the program; linked: the program uses the system's library.
  how: "compiled" | "linked";
  // What the CMake build calls it (find_package or pkg-config names), so a library the build
  // starts to use without a notice here is noticed by the test beside this file.
  buildNames: string[];
  debianDoc: string;
}

export const HOST_COMPONENTS: readonly HostComponent[] = [
  { name: "BLAKE3 (C implementation)", license: "CC0-1.0 OR Apache-2.0", how: "compiled", buildNames: ["blake3"], debianDoc: "librust-blake3-dev" },
  { name: "nlohmann-json", license: "MIT", how: "compiled", buildNames: ["nlohmann_json"], debianDoc: "nlohmann-json3-dev" },
  { name: "libcurl", license: "curl", how: "linked", buildNames: ["CURL"], debianDoc: "libcurl4" },
  { name: "libfuse3", license: "LGPL-2.1", how: "linked", buildNames: ["fuse3"], debianDoc: "libfuse3-3" },
  { name: "libsodium", license: "ISC", how: "linked", buildNames: ["libsodium"], debianDoc: "libsodium23" },
  { name: "Brotli", license: "MIT", how: "linked", buildNames: ["libbrotlidec"], debianDoc: "libbrotli1" },
  { name: "libsecret", license: "LGPL-2.1-or-later", how: "linked", buildNames: ["libsecret-1"], debianDoc: "libsecret-1-0" },
  { name: "GLib and GIO", license: "LGPL-2.1-or-later", how: "linked", buildNames: ["gio-2.0", "glib-2.0"], debianDoc: "libglib2.0-0" },
  { name: "GTK 3", license: "LGPL-2.1-or-later", how: "linked", buildNames: ["gtk+-3.0"], debianDoc: "libgtk-3-0" },
  { name: "WebKitGTK", license: "LGPL-2.1 and BSD-2-Clause", how: "linked", buildNames: ["webkit2gtk-4.1"], debianDoc: "libwebkit2gtk-4.1-0" },
  { name: "libnotify", license: "LGPL-2.1-or-later", how: "linked", buildNames: ["libnotify"], debianDoc: "libnotify4" },
  { name: "Ayatana AppIndicator", license: "LGPL-2.1 or LGPL-3.0", how: "linked", buildNames: ["ayatana-appindicator3-0.1"], debianDoc: "libayatana-appindicator3-1" },
  { name: "libX11", license: "MIT/X11", how: "linked", buildNames: ["x11"], debianDoc: "libx11-6" },
];

function component_text(component: HostComponent, doc_root: string): string {
  const file = `${doc_root}/${component.debianDoc}/copyright`;
  return existsSync(file) ? readFileSync(file, "utf8").trim() : `Licensed under ${component.license}.`;
}

export function host_notices_text(doc_root = "/usr/share/doc"): string {
  const intro = "\n\nThe program around the interface includes (compiled in) or links (from the system) the following third-party software.\n";
  return (
    intro +
    HOST_COMPONENTS.map(
      (c) => `\n${"=".repeat(72)}\n${c.name} (${c.license}; ${c.how === "compiled" ? "compiled in" : "linked"})\n\n${component_text(c, doc_root)}\n`,
    ).join("")
  );
}
