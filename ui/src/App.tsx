import { useEffect, useState } from "react";
import tile from "./assets/128x128.png";
import { API_BASE } from "./lib/config";
import { invoke, windowLabel } from "./lib/shell";

type Check = { state: "waiting" } | { state: "ok"; text: string } | { state: "failed"; text: string };

function useHostAnswer(ask: () => Promise<string>): Check {
  const [check, setCheck] = useState<Check>({ state: "waiting" });
  useEffect(() => {
    let live = true;
    ask().then(
      (text) => live && setCheck({ state: "ok", text }),
      (error) => live && setCheck({ state: "failed", text: String(error) }),
    );
    return () => {
      live = false;
    };
  }, []);
  return check;
}

function TitleBar() {
  const label = windowLabel();
  const call = (cmd: string) => () => void invoke(cmd, { label }).catch(() => undefined);
  return (
    <header className="titlebar" data-lumen-drag-region>
      <img className="tile" src={tile} width={22} height={22} alt="" data-lumen-drag-region />
      <span className="brand" data-lumen-drag-region>
        Lumenhold Drive
      </span>
      <span className="spacer" data-lumen-drag-region />
      <button title="Minimize" onClick={call("plugin:window|minimize")}>
        &#x2013;
      </button>
      <button title="Maximize" onClick={call("plugin:window|toggle_maximize")}>
        &#x25A1;
      </button>
      <button title="Close" className="close" onClick={call("plugin:window|close")}>
        &#x2715;
      </button>
    </header>
  );
}

function Notices() {
  const [notices, setNotices] = useState<string[] | null>(null);
  const load = () =>
    void import("./third-party-notices").then((module) =>
      setNotices(module.THIRD_PARTY_NOTICES.map((entry) => `${entry.name}: ${entry.licence}`)),
    );
  if (!notices) {
    return (
      <button className="link" onClick={load}>
        Third-party notices
      </button>
    );
  }
  return (
    <ul className="notices">
      {notices.map((line) => (
        <li key={line}>{line}</li>
      ))}
    </ul>
  );
}

function Answer({ name, check }: { name: string; check: Check }) {
  const text = check.state === "waiting" ? "…" : check.text;
  return (
    <div className={`answer ${check.state}`} data-check={name}>
      <span className="name">{name}</span>
      <span className="value">{text}</span>
    </div>
  );
}

export function App() {
  const version = useHostAnswer(() => invoke<string>("plugin:app|version"));
  const root = useHostAnswer(() =>
    invoke<boolean>("path_exists", { path: "/" }).then((found) => (found ? "found" : "missing")),
  );
  return (
    <div className="app">
      <TitleBar />
      <main>
        <img src={tile} width={96} height={96} alt="Lumenhold Drive" />
        <h1>Lumenhold Drive</h1>
        <p id="version">{version.state === "ok" ? `Version ${version.text}` : " "}</p>
        <section className="checks">
          <Answer name="plugin:app|version" check={version} />
          <Answer name="path_exists /" check={root} />
          <div className="answer">
            <span className="name">API base</span>
            <span className="value">{API_BASE}</span>
          </div>
        </section>
        <Notices />
      </main>
    </div>
  );
}
