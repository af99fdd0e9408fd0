import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { AppShell } from "./app/AppShell";
import { ErrorBoundary } from "./app/ErrorBoundary";
import { register_browser_auth_bridge } from "./features/sign-in/sign_in";
import { open_url, start_auth_loopback } from "./lib/host/bridge";
import { on_browser_auth_callback } from "./lib/host/events";
import { apply_theme } from "./lib/settings/theme";
import "./styles.css";

// The stored theme holds from the first frame.
apply_theme();
register_browser_auth_bridge({ openUrl: open_url, startLoopback: start_auth_loopback, onCallback: on_browser_auth_callback });

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <ErrorBoundary>
      <AppShell />
    </ErrorBoundary>
  </StrictMode>,
);
