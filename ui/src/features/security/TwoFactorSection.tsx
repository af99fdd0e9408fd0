// Two-step sign-in with an authenticator app: set up with a QR code or key and a first code,
// turned off or given new recovery codes with the password and a code. The set-up key and the
// recovery codes live only in this component's state and go with it when the settings close.
import "../../lib/ui/section_card.css";
import "./security.css";
import { useEffect, useRef, useState } from "react";
import { begin_mfa_setup, disable_mfa, enable_mfa, get_mfa_status, regenerate_recovery_codes } from "../../lib/api/account";
import type { MfaSetup, MfaStatus } from "../../lib/api/records";
import { error_text } from "../../lib/rest/error_text";
import { RecoveryCodesCard } from "./RecoveryCodesCard";
import { mfa_status_line, setup_code_ready } from "./security_text";

type FormMode = "off" | "regen" | null;

function use_live(): { current: boolean } {
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);
  return live;
}

export function TwoFactorSection() {
  const [status, setStatus] = useState<MfaStatus | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [setup, setSetup] = useState<MfaSetup | null>(null);
  const [setupCode, setSetupCode] = useState("");
  const [busy, setBusy] = useState(false);
  const [codes, setCodes] = useState<string[] | null>(null);
  const [form, setForm] = useState<FormMode>(null);
  const [password, setPassword] = useState("");
  const [formCode, setFormCode] = useState("");
  const live = use_live();

  const load = (): void => {
    get_mfa_status().then(
      (loaded) => live.current && setStatus(loaded),
      (failure: unknown) => live.current && setError(error_text(failure, "Could not load your two-factor status.")),
    );
  };
  useEffect(load, []);

  // Flows that write: the error goes at their start, busy lasts until they end either way.
  const run = async (work: () => Promise<void>, fallback: string): Promise<void> => {
    setError(null);
    setBusy(true);
    try {
      await work();
    } catch (failure) {
      if (live.current) setError(error_text(failure, fallback));
    } finally {
      if (live.current) setBusy(false);
    }
  };

  const begin = (): Promise<void> =>
    run(async () => {
      const started = await begin_mfa_setup();
      if (live.current) setSetup(started);
    }, "Could not begin two-factor setup.");

  const confirm = (): Promise<void> =>
    run(async () => {
      const { recoveryCodes } = await enable_mfa(setupCode.trim());
      if (!live.current) return;
      setCodes(recoveryCodes);
      setSetup(null);
      setSetupCode("");
      load();
    }, "That code is not valid. Try again.");

  const submit_form = (): Promise<void> =>
    run(async () => {
      if (form === "off") {
        await disable_mfa(password, formCode.trim());
        if (!live.current) return;
        setCodes(null);
      } else {
        const { recoveryCodes } = await regenerate_recovery_codes(password, formCode.trim());
        if (!live.current) return;
        setCodes(recoveryCodes);
      }
      setForm(null);
      setPassword("");
      setFormCode("");
      load();
    }, "Could not complete that. Check your password and code.");

  const open_form = (mode: FormMode): void => {
    setCodes(null);
    setForm(mode);
  };

  let view;
  if (status === null) {
    view = <div className="set-muted">Loading…</div>;
  } else if (status.enabled) {
    view = (
      <>
        <div className="set-row">
          <span className="set-label">
            Two-factor authentication is on
            <span className="set-sub">{mfa_status_line(status)}</span>
          </span>
        </div>
        {form === null ? (
          <div className="mfa-actions">
            <button type="button" className="btn ghost small" onClick={() => open_form("regen")}>
              Regenerate recovery codes
            </button>
            {!status.required && (
              <button type="button" className="btn ghost small" onClick={() => open_form("off")}>
                Turn off
              </button>
            )}
          </div>
        ) : (
          <div className="mfa-form">
            <input type="password" placeholder="Your password" aria-label="Your password" autoComplete="current-password" value={password} onChange={(event) => setPassword(event.target.value)} />
            <input inputMode="numeric" placeholder="6-digit code" aria-label="6-digit code" autoComplete="one-time-code" value={formCode} onChange={(event) => setFormCode(event.target.value)} />
            <div className="mfa-actions">
              <button type="button" className="btn small" disabled={busy} onClick={() => void submit_form()}>
                {form === "off" ? "Turn off" : "Regenerate"}
              </button>
              <button type="button" className="btn ghost small" onClick={() => setForm(null)}>
                Cancel
              </button>
            </div>
          </div>
        )}
      </>
    );
  } else if (setup !== null) {
    view = (
      <div className="mfa-setup">
        <p className="mfa-text">Scan this with your authenticator app (or enter the key), then type the 6-digit code to confirm.</p>
        <div className="mfa-qr-line">
          <img className="mfa-qr" src={setup.qrCode} width={140} height={140} alt="Two-factor QR code" />
          <div>
            <div className="set-sub-label">Manual key</div>
            <div className="set-mono mfa-key">{setup.manualKey}</div>
          </div>
        </div>
        <div className="mfa-actions">
          <input className="mfa-code" inputMode="numeric" placeholder="6-digit code" aria-label="6-digit code" autoComplete="one-time-code" value={setupCode} onChange={(event) => setSetupCode(event.target.value)} />
          <button type="button" className="btn small" disabled={busy || !setup_code_ready(setupCode)} onClick={() => void confirm()}>
            Confirm
          </button>
          <button
            type="button"
            className="btn ghost small"
            onClick={() => {
              setSetup(null);
              setSetupCode("");
            }}
          >
            Cancel
          </button>
        </div>
      </div>
    );
  } else {
    view = (
      <div className="set-row">
        <span className="set-label">
          Two-factor authentication
          <span className="set-sub">Add a second step at sign-in with an authenticator app.</span>
        </span>
        <button type="button" className="btn small" disabled={busy} onClick={() => void begin()}>
          Set up
        </button>
      </div>
    );
  }

  return (
    <>
      <div className="set-heading">Security</div>
      <div className="set-card">
        {error !== null && <div className="set-error">{error}</div>}
        {view}
      </div>
      {codes !== null && <RecoveryCodesCard codes={codes} />}
    </>
  );
}
