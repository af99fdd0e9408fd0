import "../../lib/ui/buttons.css";
import "./sign_in.css";
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { WEB_RESET_PASSWORD_URL, WEB_SIGNUP_URL } from "../../lib/config";
import { open_url } from "../../lib/host/bridge";
import { error_text } from "../../lib/rest/error_text";
import { use_modal_dialog } from "../../lib/ui/use_modal_dialog";
import { OtpInput } from "./OtpInput";
import { EMAIL_INVALID_TEXT, email_is_valid } from "../../lib/ui/email";
import { MIN_PASSWORD_LENGTH, read_remembered_email, remember_email, with_email } from "./remembered_email";
import { sign_in_browser, sign_in_password, verify_mfa, type User } from "./sign_in";
import { OTP_LENGTH } from "./otp";

export interface SignInDialogProps {
  onClose: () => void;
  onSignedIn: (user: User) => void;
}

function EyeIcon({ open }: { open: boolean }) {
  return (
    <svg width="17" height="17" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
      <path d="M2 12s3.6-7 10-7 10 7 10 7-3.6 7-10 7S2 12 2 12z" />
      <circle cx="12" cy="12" r="3" />
      {!open && <path d="M4 4l16 16" />}
    </svg>
  );
}

export function SignInDialog({ onClose, onSignedIn }: SignInDialogProps) {
  const [email, setEmail] = useState(read_remembered_email);
  const [password, setPassword] = useState("");
  const [shown, setShown] = useState(false);
  const [remember, setRemember] = useState(() => read_remembered_email() !== "");
  const [emailTouched, setEmailTouched] = useState(false);
  const [passwordTouched, setPasswordTouched] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [mfaToken, setMfaToken] = useState<string | null>(null);
  const [code, setCode] = useState("");
  const { backdropProps, dialogProps } = use_modal_dialog({ label: "Sign in", onClose, closable: !busy });
  const email_field = useRef<HTMLInputElement>(null);
  // After the dialog hook has noted the opener, so focus still returns there on close.
  useEffect(() => email_field.current?.focus(), []);

  const email_ok = email_is_valid(email);
  const password_ok = password.length >= MIN_PASSWORD_LENGTH;

  const submit = async (): Promise<void> => {
    setEmailTouched(true);
    setPasswordTouched(true);
    if (!email_ok || !password_ok || busy) return;
    setError(null);
    setBusy(true);
    try {
      const answer = await sign_in_password(email.trim(), password);
      if ("mfaRequired" in answer) {
        setMfaToken(answer.mfaToken);
        setBusy(false);
        return;
      }
      remember_email(remember, email);
      onSignedIn(answer.user);
    } catch (failure) {
      setError(error_text(failure, "Could not sign in."));
      setBusy(false);
    }
  };

  const verify = async (entered: string): Promise<void> => {
    if (entered.length !== OTP_LENGTH || busy || mfaToken === null) return;
    setError(null);
    setBusy(true);
    try {
      const { user } = await verify_mfa(mfaToken, entered);
      remember_email(remember, email);
      onSignedIn(user);
    } catch (failure) {
      setError(error_text(failure, "Invalid code."));
      setBusy(false);
    }
  };

  const browser = async (): Promise<void> => {
    setError(null);
    setBusy(true);
    try {
      onSignedIn(await sign_in_browser());
    } catch (failure) {
      setError(error_text(failure, "Could not sign in."));
      setBusy(false);
    }
  };

  const back = (): void => {
    setMfaToken(null);
    setCode("");
    setError(null);
  };

  const submit_on_enter = (event: KeyboardEvent<HTMLInputElement>): void => {
    if (event.key === "Enter") {
      event.preventDefault();
      void submit();
    }
  };

  const open_page = (url: string) => () => void open_url(with_email(url, email)).catch(() => undefined);

  return (
    <div className="overlay" {...backdropProps}>
      <div className="modal signin" {...dialogProps}>
        {mfaToken === null ? (
          <>
            <h2>Sign in to Lumenhold</h2>
            <p className="sub">Save your work and pay only for what you use.</p>
            {error && <div className="form-err">{error}</div>}
            <div className="field">
              <label htmlFor="signin-email">Email</label>
              <input
                id="signin-email"
                ref={email_field}
                type="email"
                autoComplete="username"
                placeholder="you@example.com"
                value={email}
                onChange={(event) => setEmail(event.target.value)}
                onBlur={() => setEmailTouched(true)}
                onKeyDown={submit_on_enter}
              />
              {emailTouched && !email_ok && <div className="field-err">{EMAIL_INVALID_TEXT}</div>}
            </div>
            <div className="field">
              <label htmlFor="signin-password">Password</label>
              <div className="password-box">
                <input
                  id="signin-password"
                  type={shown ? "text" : "password"}
                  autoComplete="current-password"
                  placeholder="Your password"
                  value={password}
                  onChange={(event) => setPassword(event.target.value)}
                  onBlur={() => setPasswordTouched(true)}
                  onKeyDown={submit_on_enter}
                />
                <button
                  type="button"
                  className="eye"
                  aria-label={shown ? "Hide password" : "Show password"}
                  title={shown ? "Hide password" : "Show password"}
                  onClick={() => setShown(!shown)}
                >
                  <EyeIcon open={!shown} />
                </button>
              </div>
              {passwordTouched && !password_ok && (
                <div className="field-err">Password must be at least {MIN_PASSWORD_LENGTH} characters.</div>
              )}
            </div>
            <div className="remember-row">
              <label>
                <input type="checkbox" checked={remember} onChange={(event) => setRemember(event.target.checked)} />
                Remember my email
              </label>
              <button type="button" className="linkbtn" onClick={open_page(WEB_RESET_PASSWORD_URL)}>
                Forgot password?
              </button>
            </div>
            <button type="button" className="signin-submit" disabled={busy} onClick={() => void submit()}>
              {busy ? "Signing in…" : "Sign in"}
            </button>
            <div className="or-divider">
              <span>or</span>
            </div>
            <button type="button" className="linkbtn browser-signin" disabled={busy} onClick={() => void browser()}>
              Sign in with Google or Microsoft
            </button>
            <div className="signin-foot">
              New here?{" "}
              <button type="button" className="linkbtn" onClick={open_page(WEB_SIGNUP_URL)}>
                Create an account
              </button>
            </div>
          </>
        ) : (
          <>
            <h2>Two-step verification</h2>
            <p className="sub">Enter the 6-digit code from your authenticator app.</p>
            {error && <div className="form-err">{error}</div>}
            <OtpInput value={code} onChange={setCode} onComplete={(entered) => void verify(entered)} disabled={busy} />
            <button
              type="button"
              className="signin-submit verify"
              disabled={busy || code.length !== OTP_LENGTH}
              onClick={() => void verify(code)}
            >
              {busy ? "Verifying…" : "Verify"}
            </button>
            <div className="signin-foot">
              <button type="button" className="linkbtn" onClick={back}>
                Back
              </button>
            </div>
          </>
        )}
        {/* Last in the tab order, so the dialog opens with the email field focused. */}
        <button className="signin-close" aria-label="Close" title="Close" onClick={() => !busy && onClose()}>
          <svg width="15" height="15" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" aria-hidden="true">
            <path d="M6 6l12 12M18 6L6 18" />
          </svg>
        </button>
      </div>
    </div>
  );
}
