import { useEffect, useState } from "react";
import { EmailInSection } from "../features/security/EmailInSection";
import { TwoFactorSection } from "../features/security/TwoFactorSection";
import { SettingsDialogs } from "../features/settings/SettingsDialogs";
import { FreeUpSpaceDialog } from "../features/storage/FreeUpSpaceDialog";
import { StorageMeter } from "../features/storage/StorageMeter";
import { use_settings_state } from "../features/settings/use_settings_state";
import type { StorageBreakdown, Usage } from "../lib/api/records";
import { app_version } from "../lib/host/bridge";
import { Icon } from "../lib/ui/icons";
import { NAV_GROUPS, ROUTE_TITLES, type RouteKey } from "./routes";

export interface SidebarUser {
  name?: string;
  email: string;
}

export interface SidebarProps {
  route: RouteKey;
  user: SidebarUser | null;
  usage: Usage | null;
  breakdown: StorageBreakdown | null;
  // The view, usage and breakdown reload after the clean-up dialog freed space.
  onStorageChanged: () => void;
  onRoute: (route: RouteKey) => void;
  // Not while My files shows no listing of the folder an upload would land in.
  canUpload: boolean;
  onNew: () => void;
  onSignIn: () => void;
  onSignOut: () => void;
}

export function avatar_letter(user: SidebarUser): string {
  return (user.name || user.email).charAt(0).toUpperCase();
}

export function version_line(version: string | null, year: number): string {
  return `${version === null ? "" : `v${version} · `}© ${year} Lumenhold`;
}

function use_app_version(): string | null {
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    app_version().then((found) => live && setVersion(found), () => undefined);
    return () => {
      live = false;
    };
  }, []);
  return version;
}

export function Sidebar({ route, user, usage, breakdown, onStorageChanged, onRoute, canUpload, onNew, onSignIn, onSignOut }: SidebarProps) {
  const version = use_app_version();
  const settings = use_settings_state();
  return (
    <aside className="side">
      <button className="new-btn" disabled={user === null || !canUpload} onClick={onNew}>
        <Icon name="upload" /> <span className="btn-text">Upload</span>
      </button>
      <nav className="side-nav" aria-label="Navigation">
        {NAV_GROUPS.map((group) => (
          <div key={group.heading} className="nav-group">
            <div className="nav-heading">{group.heading}</div>
            {group.entries.map((entry) => (
              <button
                key={entry.route}
                className={entry.route === route ? "nav active" : "nav"}
                aria-current={entry.route === route ? "page" : undefined}
                onClick={() => onRoute(entry.route)}
              >
                <Icon name={entry.icon} /> {ROUTE_TITLES[entry.route]}
              </button>
            ))}
          </div>
        ))}
        <div className="nav-group">
          <div className="nav-heading">General</div>
          <button className="nav" onClick={() => settings.set_open(true)}>
            <svg width="18" height="18" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" aria-hidden="true">
              <circle cx="12" cy="12" r="3" />
              <path d="M12 2v3M12 19v3M4.2 4.2l2.1 2.1M17.7 17.7l2.1 2.1M2 12h3M19 12h3M4.2 19.8l2.1-2.1M17.7 6.3l2.1-2.1" />
            </svg>{" "}
            Settings
          </button>
        </div>
      </nav>
      <div className="side-foot">
        {user && usage && <StorageMeter usage={usage} breakdown={breakdown} onChanged={onStorageChanged} />}
        {user ? (
          <div className="account">
            <span className="avatar" aria-hidden="true">
              {avatar_letter(user)}
            </span>
            <span className="who">
              {/* Without a name, the email line stands alone. */}
              {user.name && <span className="who-name">{user.name}</span>}
              <span className="who-email">{user.email}</span>
            </span>
            <button className="signout" title="Sign out" aria-label="Sign out" onClick={onSignOut}>
              <svg width="16" height="16" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
                <path d="M15 4h3a2 2 0 0 1 2 2v12a2 2 0 0 1-2 2h-3" />
                <path d="M10 17l-5-5 5-5M5 12h11" />
              </svg>
            </button>
          </div>
        ) : (
          <button className="account signin-btn" onClick={onSignIn}>
            <span className="avatar" aria-hidden="true">
              ?
            </span>
            Sign in
          </button>
        )}
        <div className="version">{version_line(version, new Date().getFullYear())}</div>
      </div>
      <SettingsDialogs
        user={user}
        usage={usage}
        settings={settings}
        onSignOut={onSignOut}
        security={
          <>
            <TwoFactorSection />
            <EmailInSection />
          </>
        }
      />
      {settings.freeUpSpaceOpen && (
        <FreeUpSpaceDialog usage={usage} onClose={() => settings.set_free_up_space_open(false)} onChanged={onStorageChanged} />
      )}
    </aside>
  );
}
