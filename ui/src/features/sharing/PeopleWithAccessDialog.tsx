import "./sharing.css";
import { useEffect, useState, type KeyboardEvent } from "react";
import type { DriveFolder, FolderMember, MemberRole, ShareLink } from "../../lib/api/records";
import { add_member, cancel_invite, change_member_role, list_members, remove_member, share_link, stop_sharing } from "../../lib/api/sharing";
import { error_text } from "../../lib/rest/error_text";
import { EMAIL_INVALID_TEXT, email_is_valid } from "../../lib/ui/email";
import { Icon } from "../../lib/ui/icons";
import type { OnNotice } from "../../lib/ui/notice";
import { use_copied } from "../../lib/ui/use_copied";
import { use_latest_read } from "../../lib/ui/use_latest_read";
import { use_modal_dialog } from "../../lib/ui/use_modal_dialog";
import { invite_addresses, public_link } from "./share_form";
import { shown_name } from "../../lib/ui/item_name";

export const INVITE_FAILED_TEXT = "Could not invite that person.";

export interface PeopleWithAccessDialogProps {
  folder: DriveFolder;
  user: { name?: string; email: string } | null;
  onClose: () => void;
  onChanged: () => void;
  onNotice: OnNotice;
}

const initial = (who: { name?: string; email: string }): string => (who.name || who.email).charAt(0).toUpperCase();

function RoleSelect({ value, label, onChange }: { value: MemberRole; label: string; onChange: (role: MemberRole) => void }) {
  return (
    <select aria-label={label} value={value} onChange={(event) => onChange(event.target.value as MemberRole)}>
      <option value="VIEWER">Viewer</option>
      <option value="EDITOR">Editor</option>
    </select>
  );
}

export function PeopleWithAccessDialog({ folder, user, onClose, onChanged, onNotice }: PeopleWithAccessDialogProps) {
  const { backdropProps, dialogProps } = use_modal_dialog({ label: "People with access", onClose });
  const [members, setMembers] = useState<FolderMember[]>([]);
  const [loading, setLoading] = useState(true);
  const [inviteText, setInviteText] = useState("");
  const [inviteRole, setInviteRole] = useState<MemberRole>("VIEWER");
  const [inviting, setInviting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [shared, setShared] = useState(folder.shared);
  const [link, setLink] = useState<ShareLink | null>(null);
  const [busy, setBusy] = useState(false);
  const { copied, copy } = use_copied();
  const latest = use_latest_read();

  const load_members = (): void => {
    const still_wanted = latest.begin();
    list_members(folder.id)
      .then(
        (found) => still_wanted() && setMembers(found),
        (failure: unknown) => {
          if (!still_wanted()) return;
          setMembers([]);
          setError(error_text(failure, "Could not load people."));
        },
      )
      .finally(() => setLoading(false));
  };

  useEffect(() => {
    load_members();
    if (folder.shared) share_link("folders", folder.id).then(setLink, () => undefined);
  }, [folder.id]);

  // Each step's failure shows in the error line; the flag is cleared either way.
  const run = async (set_flag: (on: boolean) => void, work: () => Promise<void>, fallback: string): Promise<void> => {
    set_flag(true);
    setError(null);
    try {
      await work();
    } catch (failure) {
      setError(error_text(failure, fallback));
    } finally {
      set_flag(false);
    }
  };

  const create_link = () =>
    run(setBusy, async () => {
      setLink(await share_link("folders", folder.id, { expiresInDays: 0 }));
      setShared(true);
      onNotice("Link created. Anyone with it can view.");
      onChanged();
    }, "Could not create the link.");

  const turn_off = () =>
    run(setBusy, async () => {
      await stop_sharing("folders", folder.id);
      setShared(false);
      setLink(null);
      onNotice("Link turned off.");
      onChanged();
    }, "Could not turn off the link.");

  // A failure names its address: with several typed, the message alone does not say which.
  const invite_one = async (address: string): Promise<void> => {
    try {
      await add_member(folder.id, address, inviteRole);
    } catch (failure) {
      throw new Error(`${address}: ${error_text(failure, INVITE_FAILED_TEXT)}`);
    }
  };

  // One address at a time in the order typed; the first failure ends the run and keeps the text.
  const invite = async (): Promise<void> => {
    const addresses = invite_addresses(inviteText);
    if (addresses.length === 0) return;
    const malformed = addresses.find((address) => !email_is_valid(address));
    if (malformed !== undefined) {
      setError(addresses.length === 1 ? EMAIL_INVALID_TEXT : `${malformed}: ${EMAIL_INVALID_TEXT}`);
      return;
    }
    await run(setInviting, async () => {
      for (const address of addresses) await invite_one(address);
      setInviteText("");
      onNotice(addresses.length === 1 ? `Invited ${addresses[0]}.` : `Invited ${addresses.length} people.`);
    }, INVITE_FAILED_TEXT);
    load_members();
  };

  const on_invite_key = (event: KeyboardEvent<HTMLInputElement>): void => {
    if (event.key !== "Enter") return;
    event.preventDefault();
    if (!inviting && inviteText.trim() !== "") void invite();
  };

  const member_action = (work: () => Promise<void>, fallback: string) => () =>
    void run(() => undefined, async () => {
      await work();
      load_members();
    }, fallback);

  const change_role = (member: FolderMember, role: MemberRole) =>
    member_action(() => change_member_role(folder.id, member.accountId!, role).then(() => undefined), "Could not update the role.")();

  const resend = (member: FolderMember) =>
    member_action(async () => {
      await add_member(folder.id, member.email, member.role === "EDITOR" ? "EDITOR" : "VIEWER");
      onNotice(`Invite resent to ${member.email}.`);
    }, "Could not resend the invite.")();

  const remove = (member: FolderMember) =>
    member_action(async () => {
      if (member.pending) {
        await cancel_invite(folder.id, member.id);
        onNotice("Invite cancelled.");
      } else if (member.accountId) {
        await remove_member(folder.id, member.accountId);
        onNotice("Access removed.");
      }
    }, "Could not update access.")();

  const others = members.filter((member) => member.role !== "OWNER");
  const link_text = public_link(link?.token);
  return (
    <div className="overlay" {...backdropProps}>
      <div className="modal wide" {...dialogProps}>
        <h2>People with access</h2>
        <p className="sub">Invite people to “{shown_name(folder.name)}”. Viewers can open; editors can also change it.</p>
        {error !== null && <div className="form-err">{error}</div>}

        <div className="people-section">General access</div>
        <div className="people-access">
          <Icon name="link" />
          <div className="people-access-text">
            <b>{shared ? "Anyone with the link" : "Restricted"}</b>
            <span>{shared ? "can view" : "Only people you invite can open"}</span>
          </div>
          {shared ? (
            <>
              <button className="btn" disabled={link_text === ""} onClick={() => copy(link_text)}>
                {copied ? "Copied" : "Copy link"}
              </button>
              <button className="btn" disabled={busy} onClick={() => void turn_off()}>
                Turn off
              </button>
            </>
          ) : (
            <button className="btn" disabled={busy} onClick={() => void create_link()}>
              Create link
            </button>
          )}
        </div>

        <div className="field share-field">
          <label htmlFor="people-invite">Invite by email</label>
          <div className="people-invite">
            <input
              id="people-invite"
              type="text"
              inputMode="email"
              autoComplete="email"
              autoFocus
              placeholder="name@example.com, …"
              value={inviteText}
              onChange={(event) => setInviteText(event.target.value)}
              onKeyDown={on_invite_key}
            />
            <RoleSelect value={inviteRole} label="Role for new people" onChange={setInviteRole} />
            <button className="btn primary" disabled={inviting || inviteText.trim() === ""} onClick={() => void invite()}>
              Invite
            </button>
          </div>
          <div className="share-hint">Add several at once: separate emails with a comma.</div>
        </div>

        <div className="people-section">People with access</div>
        <div className="people-list">
          {user && (
            <div className="people-row">
              <span className="people-avatar" aria-hidden="true">{initial(user)}</span>
              <div className="people-who">
                You<span>{user.email}</span>
              </div>
              <span className="share-hint">Owner</span>
            </div>
          )}
          {loading ? (
            <div className="people-empty">Loading…</div>
          ) : others.length === 0 ? (
            <div className="people-empty">No one else has access yet. Invite people above to collaborate.</div>
          ) : (
            others.map((member) => (
              <div key={member.id} className="people-row" role="group" aria-label={member.email}>
                <span className={member.pending ? "people-avatar pending" : "people-avatar"} aria-hidden="true">
                  {initial(member)}
                </span>
                <div className="people-who">
                  {member.name || member.email}
                  {member.pending && <b className="people-pill">Pending</b>}
                  <span>{member.email}</span>
                </div>
                {!member.pending && member.accountId ? (
                  <RoleSelect value={member.role} label={`Role of ${member.email}`} onChange={(role) => change_role(member, role)} />
                ) : (
                  <button className="btn" onClick={() => resend(member)}>
                    Resend
                  </button>
                )}
                {(member.pending || member.accountId) && (
                  <button className="bk-btn danger" title={member.pending ? "Cancel invite" : "Remove"} aria-label={member.pending ? "Cancel invite" : "Remove"} onClick={() => remove(member)}>
                    <Icon name="bin" size={16} />
                  </button>
                )}
              </div>
            ))
          )}
        </div>

        <div className="modal-actions">
          <span className="people-foot">Invited people get an email with the link.</span>
          <button className="btn" onClick={onClose}>
            Done
          </button>
        </div>
      </div>
    </div>
  );
}
