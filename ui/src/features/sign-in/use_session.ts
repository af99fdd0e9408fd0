// The signed-in user and the sign-in dialog, as AppShell's state, with the start-up sign-in and
// the periodic token refresh.
import { useEffect, useRef, useState } from "react";
import { on_session_ended } from "../../lib/rest/session_end";
import { init_token_store, on_token_not_kept } from "../../lib/rest/token_store";
import { maybe_send_telemetry_ping } from "../../lib/settings/usage_ping";
import type { OnNotice } from "../../lib/ui/notice";
import { fetch_current_user, refresh_session, type User } from "./sign_in";
import { sign_out } from "./sign_out";

export const REFRESH_INTERVAL_MS = 21_600_000;
export const NOT_REMEMBERED_TEXT = "Your sign-in could not be saved on this computer, so you will need to sign in again next time.";

export interface Session {
  user: User | null;
  signInOpen: boolean;
  open_sign_in: () => void;
  close_sign_in: () => void;
  on_signed_in: (user: User) => void;
  // Resolves once the drives and the token are let go; drive_let_go runs before the token goes.
  sign_out: (drive_let_go: () => void) => Promise<void>;
  // The token is gone already (the service refused it): show the shell signed out.
  signed_out: () => void;
}

export function use_session(): Session {
  const [user, setUser] = useState<User | null>(null);
  const [signInOpen, setSignInOpen] = useState(false);
  const signed_out = (): void => {
    setUser(null);
    setSignInOpen(true);
  };
  return {
    user,
    signInOpen,
    open_sign_in: () => setSignInOpen(true),
    close_sign_in: () => setSignInOpen(false),
    on_signed_in: (signed_in: User) => {
      setUser(signed_in);
      setSignInOpen(false);
    },
    sign_out: async (drive_let_go) => {
      await sign_out(drive_let_go);
      signed_out();
    },
    signed_out,
  };
}

// Start-up, once: the usage ping, the token store, the current user, then the first refresh.
// From then on any call the service refuses for the token signs the shell out: the window never
// looks signed in while every action fails.
export function use_session_start(session: Session, notice: OnNotice): void {
  const latest = useRef(session);
  latest.current = session;
  useEffect(() => {
    let live = true;
    on_token_not_kept(() => notice(NOT_REMEMBERED_TEXT));
    on_session_ended(() => latest.current.signed_out());
    maybe_send_telemetry_ping();
    void (async () => {
      await init_token_store().catch(() => undefined);
      const found = await fetch_current_user();
      if (!live) return;
      if (found === null) {
        latest.current.signed_out();
        return;
      }
      latest.current.on_signed_in(found);
      await refresh_session();
    })();
    return () => {
      live = false;
      on_token_not_kept(null);
      on_session_ended(null);
    };
  }, []);
}

// While signed in, a refresh every six hours from the moment the user was set.
export function use_token_refresh(session: Session): void {
  useEffect(() => {
    if (session.user === null) return;
    const timer = setInterval(() => void refresh_session(), REFRESH_INTERVAL_MS);
    return () => clearInterval(timer);
  }, [session.user]);
}
