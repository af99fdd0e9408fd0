import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { apply_theme } from "./lib/settings/theme";
import "./styles.css";

// The stored theme holds from the first frame.
apply_theme();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
