// The settings: account and storage, appearance, start-up and usage sharing, the sections of
// other screens placed in the middle, feedback and account deletion, and the About card.
import "../../lib/ui/buttons.css";
import "../../lib/ui/section_card.css";
import "./settings.css";
import type { ReactNode } from "react";
import tile from "../../assets/128x128.png";
import type { Usage } from "../../lib/api/records";
import { WEB_FILES_URL, WEB_HOST } from "../../lib/config";
import { open_url } from "../../lib/host/bridge";
import type { Theme } from "../../lib/settings/theme";
import { UI_SCALE_STEPS } from "../../lib/settings/ui_scale";
import { storage_bar } from "../../lib/storage/storage_figures";
import { format_bytes } from "../../lib/ui/format";
import { LicensesDialog } from "../../lib/ui/LicensesDialog";
import { use_modal_dialog } from "../../lib/ui/use_modal_dialog";
import type { SettingsState } from "./use_settings_state";
import { updating_text, type UpdateControl } from "./use_update_control";

export interface SettingsUser {
  name?: string | null;
  email: string;
}

export interface SettingsDialogProps {
  user: SettingsUser | null;
  usage: Usage | null;
  settings: SettingsState;
  onSignOut: () => void;
  // The Security and Email in sections, shown only while someone is signed in.
  security?: ReactNode;
}

const THEMES: Theme[] = ["system", "light", "dark"];

// A name that is present, even empty, is the one shown; only a missing name falls back.
export function display_name(user: SettingsUser): string {
  return user.name ?? user.email;
}

function open_link(url: string): void {
  open_url(url).catch(() => undefined);
}

function Toggle({ on }: { on: boolean }) {
  return <span className={on ? "toggle on" : "toggle"} aria-hidden="true" />;
}

function AccountCard({ user, onSignOut }: { user: SettingsUser; onSignOut: () => void }) {
  const name = display_name(user);
  return (
    <div className="set-account">
      <span className="set-avatar" aria-hidden="true">
        {name.charAt(0).toUpperCase()}
      </span>
      <span className="set-who">
        <span className="set-who-name">{name}</span>
        {user.name !== undefined && <span className="set-who-email">{user.email}</span>}
      </span>
      <button type="button" className="linkbtn danger" onClick={onSignOut}>
        Sign out
      </button>
    </div>
  );
}

function StorageBlock({ usage, onFreeUpSpace }: { usage: Usage; onFreeUpSpace: () => void }) {
  const bar = storage_bar(usage);
  return (
    <div className="set-storage">
      <div className="set-storage-line">
        <span>Storage</span>
        <span>
          <b>{format_bytes(usage.used)}</b> of {format_bytes(usage.limit)}
        </span>
      </div>
      <div className={bar.className ? `su-bar ${bar.className}` : "su-bar"}>
        <div className="su-fill" style={{ width: `${bar.percent}%` }} />
      </div>
      <div className="set-storage-links">
        <button type="button" className="linkbtn" onClick={onFreeUpSpace}>
          Free up space
        </button>
        <span aria-hidden="true">·</span>
        <button type="button" className="linkbtn" onClick={() => open_link(WEB_FILES_URL)}>
          Upgrade storage ↗
        </button>
      </div>
    </div>
  );
}

function Appearance({ settings, first }: { settings: SettingsState; first: boolean }) {
  return (
    <>
      <div className={first ? "set-heading first" : "set-heading"}>Appearance</div>
      <div className="theme-cards">
        {THEMES.map((theme) => {
          const on = settings.theme === theme;
          return (
            <button key={theme} type="button" className={on ? `theme-card ${theme} on` : `theme-card ${theme}`} aria-pressed={on} onClick={() => settings.choose_theme(theme)}>
              <span className="theme-preview" aria-hidden="true">
                <span className="tp-side" />
                <span className="tp-bars">
                  <span />
                  <span />
                  <span />
                </span>
              </span>
              <span className="theme-name">
                {theme.charAt(0).toUpperCase() + theme.slice(1)}
                {on && " ✓"}
              </span>
            </button>
          );
        })}
      </div>
      <p className="set-hint">System follows your desktop's appearance setting.</p>
      <div className="set-card">
        <div className="set-row">
          <span className="set-label">
            Interface size
            <span className="set-sub">Scales the whole window, text and everything around it. Ctrl with plus or minus does the same.</span>
          </span>
        </div>
        <div className="scale-steps" role="group" aria-label="Interface size">
          {UI_SCALE_STEPS.map((step) => {
            const on = settings.uiScale === step;
            return (
              <button key={step} type="button" className={on ? "scale-step on" : "scale-step"} aria-pressed={on} onClick={() => settings.choose_ui_scale(step)}>
                {Math.round(step * 100)}%
              </button>
            );
          })}
        </div>
      </div>
    </>
  );
}

function General({ settings }: { settings: SettingsState }) {
  return (
    <>
      <div className="set-heading">General</div>
      <div className="set-card">
        <button type="button" className="set-row" aria-pressed={settings.startAtLogin} onClick={settings.toggle_start_at_login}>
          <span className="set-label">
            Start at login
            <span className="set-sub">Open Lumenhold Drive when you sign in to this computer.</span>
          </span>
          <Toggle on={settings.startAtLogin} />
        </button>
        <button type="button" className="set-row" aria-pressed={settings.usageSharing} onClick={settings.toggle_usage_sharing}>
          <span className="set-label">
            Share anonymous usage
            <span className="set-sub">App version and OS only, never your files.</span>
          </span>
          <Toggle on={settings.usageSharing} />
        </button>
      </div>
    </>
  );
}

function AccountActions({ settings }: { settings: SettingsState }) {
  return (
    <>
      <div className="set-heading">Account</div>
      <div className="set-card">
        <button type="button" className="set-row" onClick={() => settings.set_feedback_open(true)}>
          <span className="set-label">
            Send feedback
            <span className="set-sub">Tell us what to fix or build next.</span>
          </span>
          <span className="set-chevron" aria-hidden="true">
            ›
          </span>
        </button>
        <button type="button" className="set-row" onClick={() => settings.set_delete_open(true)}>
          <span className="set-label">
            <span className="set-danger">Delete account</span>
            <span className="set-sub">Deactivate and queue permanent erasure.</span>
          </span>
          <span className="set-chevron" aria-hidden="true">
            ›
          </span>
        </button>
      </div>
    </>
  );
}

export function UpdateButton({ update }: { update: UpdateControl }) {
  switch (update.state) {
    case "avail":
      return (
        <button type="button" className="btn small" onClick={update.install}>
          {`Update to ${update.update?.version ?? ""}`}
        </button>
      );
    case "updating":
      return <span className="set-updating">{updating_text(update.fraction)}</span>;
    case "checking":
      return (
        <button type="button" className="linkbtn" onClick={update.check}>
          Checking…
        </button>
      );
    case "none":
      return (
        <button type="button" className="linkbtn" onClick={update.check}>
          Up to date · Check again
        </button>
      );
    default:
      return (
        <button type="button" className="linkbtn" onClick={update.check}>
          Check for updates
        </button>
      );
  }
}

function About({ settings }: { settings: SettingsState }) {
  return (
    <>
      <div className="set-heading">About</div>
      <div className="set-card set-about">
        <div className="set-row">
          <img src={tile} width={40} height={40} alt="" />
          <span className="set-label">
            Lumenhold Drive
            {settings.build !== "" && <span className="set-sub">{settings.build}</span>}
          </span>
          <UpdateButton update={settings.update} />
        </div>
        <div className="set-links">
          <button type="button" className="linkbtn" onClick={() => open_link(WEB_FILES_URL)}>
            Open on the web ↗
          </button>
          <span aria-hidden="true">·</span>
          <button type="button" className="linkbtn" onClick={() => open_link(`${WEB_HOST}/terms`)}>
            Terms ↗
          </button>
          <span aria-hidden="true">·</span>
          <button type="button" className="linkbtn" onClick={() => open_link(`${WEB_HOST}/privacy`)}>
            Privacy ↗
          </button>
          <span aria-hidden="true">·</span>
          <LicensesDialog className="linkbtn" label="Licenses" />
        </div>
        <div className="set-year">© {new Date().getFullYear()} Lumenhold. All rights reserved.</div>
      </div>
    </>
  );
}

export function SettingsDialog({ user, usage, settings, onSignOut, security }: SettingsDialogProps) {
  const close = (): void => settings.set_open(false);
  const { backdropProps, dialogProps } = use_modal_dialog({ label: "Settings", onClose: close });
  const sign_out = (): void => {
    close();
    onSignOut();
  };
  return (
    <div className="overlay" {...backdropProps}>
      <div className="modal settings" {...dialogProps}>
        <div className="set-head">
          <h2>Settings</h2>
          <button type="button" className="set-close" aria-label="Close" onClick={close}>
            ×
          </button>
        </div>
        <div className="set-body">
          {user && (
            <>
              <div className="set-heading first">Account</div>
              <div className="set-card">
                <AccountCard user={user} onSignOut={sign_out} />
                {usage && <StorageBlock usage={usage} onFreeUpSpace={() => settings.set_free_up_space_open(true)} />}
              </div>
            </>
          )}
          <Appearance settings={settings} first={user === null} />
          <General settings={settings} />
          {user && security}
          {user && <AccountActions settings={settings} />}
          <About settings={settings} />
        </div>
        <div className="set-foot">
          <button type="button" className="btn" onClick={close}>
            Done
          </button>
        </div>
      </div>
    </div>
  );
}
