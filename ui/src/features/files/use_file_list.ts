// The lists on screen and the one loader that fills them, with the timers and focus rules that
// run it.
import { useEffect, useRef, useState } from "react";
import { get_storage_breakdown } from "../../lib/api/cleanup";
import { get_usage } from "../../lib/api/files";
import type { DriveFile, DriveFolder, FolderListing, IncomingShare, StorageBreakdown, Usage } from "../../lib/api/records";
import { error_text } from "../../lib/rest/error_text";
import { record_quota } from "../../lib/settings/sync_state";
import type { OnNotice } from "../../lib/ui/notice";
import { trailing_throttle, type TrailingThrottle } from "../../lib/ui/trailing_throttle";
import { NOTHING_LISTED, listed_after, listing_key, read_route_lists, route_is_listed, type ListedKeys } from "./list_load";

export const LOAD_DELAY_MS = 200;
export const SPINNER_DELAY_MS = 180;
export const FIGURES_GAP_MS = 1_000;
export const LOAD_FAILED_TEXT = "Could not load your Lumenhold Drive.";

export interface ListInputs {
  signedIn: boolean;
  // Whose lists and figures these are: the signed-in account, or none.
  account: string | null;
  route: string;
  folderId: string | null;
  query: string;
  notice: OnNotice;
}

// What the list area may show for the current route, folder and query: its own rows, nothing yet
// (their listing is on its way), or why their listing failed.
export type Listing = { state: "shown" } | { state: "pending" } | { state: "failed"; text: string };

export interface FileList {
  // The lists of the current route, folder and query only: empty while those are not read yet.
  browse: FolderListing | null;
  files: DriveFile[];
  folders: DriveFolder[];
  sharedWithMe: IncomingShare[];
  usage: Usage | null;
  breakdown: StorageBreakdown | null;
  spinner: boolean;
  listing: Listing;
  // On My files, whether the folder that New folder and Upload would add to is the one listed.
  // Elsewhere uploads go to the folder last opened there, which no list shows by design.
  folderShown: boolean;
  importPending: boolean;
  set_import_pending: (pending: boolean) => void;
  load_list: (quiet: boolean) => Promise<void>;
  // After a sign-out: the folder listing goes and the file list empties; replies still on their
  // way are dropped.
  forget_signed_out: () => void;
  // Every folder the lists have shown to this account this session, by id: the details rail names
  // a search result's folder from them.
  knownFolders: ReadonlyMap<string, DriveFolder>;
}

interface KnownFolders {
  account: string | null;
  folders: Map<string, DriveFolder>;
}

function remember_folders(known: KnownFolders, account: string | null, ...lists: (readonly DriveFolder[] | undefined)[]): void {
  if (known.account !== account) {
    known.account = account;
    known.folders = new Map();
  }
  for (const list of lists) for (const folder of list ?? []) known.folders.set(folder.id, folder);
}

interface AccountFigures {
  account: string | null;
  usage: Usage | null;
  breakdown: StorageBreakdown | null;
}

const NO_FIGURES: AccountFigures = { account: null, usage: null, breakdown: null };
const NO_FOLDERS: ReadonlyMap<string, DriveFolder> = new Map();

export function use_file_list(inputs: ListInputs): FileList {
  const [browse, setBrowse] = useState<FolderListing | null>(null);
  const [files, setFiles] = useState<DriveFile[]>([]);
  const [folders, setFolders] = useState<DriveFolder[]>([]);
  const [sharedWithMe, setSharedWithMe] = useState<IncomingShare[]>([]);
  // The figures keep the account they were read for and show to that account alone.
  const [figuresOf, setFiguresOf] = useState<AccountFigures>(NO_FIGURES);
  const [spinner, setSpinner] = useState(false);
  const [importPending, setImportPending] = useState(false);
  const [listed, setListed] = useState<ListedKeys>(NOTHING_LISTED);
  const [failure, setFailure] = useState<{ key: string; text: string } | null>(null);
  const latest = useRef(inputs);
  latest.current = inputs;
  // Every load takes a number; only the newest may store what it read, so a slow reply of an
  // earlier folder, route or query never lands under the current breadcrumb.
  const generation = useRef(0);
  const spinner_timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const known = useRef<KnownFolders>({ account: null, folders: new Map() }).current;

  const stop_spinner_timer = (): void => {
    if (spinner_timer.current !== null) clearTimeout(spinner_timer.current);
    spinner_timer.current = null;
  };

  // The storage figures are the account's, not the folder's: every load asks for them, and a
  // flood of loads (a backup run's finished uploads) reads them at most once a second, and once
  // more after the last.
  const figures_generation = useRef(0);
  const read_figures = useRef(async (): Promise<void> => {
    const { signedIn, account, notice } = latest.current;
    if (!signedIn) return;
    const mine = figures_generation.current;
    const current = (): boolean => figures_generation.current === mine;
    const set_breakdown = (breakdown: StorageBreakdown | null): void => {
      if (current()) setFiguresOf((now) => (now.account === account ? { ...now, breakdown } : now));
    };
    try {
      const used = await get_usage();
      if (!current()) return;
      setFiguresOf((now) => ({ account, usage: used, breakdown: now.account === account ? now.breakdown : null }));
      get_storage_breakdown().then(set_breakdown, () => set_breakdown(null));
      record_quota(used.limit, used.used);
    } catch (failed) {
      if (current()) notice(error_text(failed, LOAD_FAILED_TEXT));
    }
  }).current;
  const throttle = useRef<TrailingThrottle | null>(null);
  throttle.current ??= trailing_throttle(() => void read_figures(), FIGURES_GAP_MS);
  const figures = throttle.current;

  const read_and_store = useRef(async (quiet: boolean): Promise<void> => {
    const { signedIn, route, folderId, query, notice } = latest.current;
    if (!signedIn) return;
    const key = listing_key(route, folderId, query);
    const browsed_folder = route === "files" && query.trim() === "" ? folderId : undefined;
    const mine = ++generation.current;
    const current = (): boolean => generation.current === mine;
    stop_spinner_timer();
    if (!quiet) spinner_timer.current = setTimeout(() => current() && setSpinner(true), SPINNER_DELAY_MS);
    let lists_read = false;
    try {
      const patch = await read_route_lists(route, folderId, query);
      if (!current()) return;
      lists_read = true;
      remember_folders(known, latest.current.account, patch.browse?.folders, patch.folders);
      if (patch.browse) setBrowse(patch.browse);
      if (patch.files) setFiles(patch.files);
      if (patch.folders) setFolders(patch.folders);
      if (patch.sharedWithMe) setSharedWithMe(patch.sharedWithMe);
      setListed((keys) => listed_after(keys, key, patch, browsed_folder));
      setFailure(null);
      // "Loading…" stands for the lists alone: once they are here they show, whatever the usage
      // figures still to come take.
      stop_spinner_timer();
      setSpinner(false);
      figures.request();
    } catch (failed) {
      if (!current()) return;
      const text = error_text(failed, LOAD_FAILED_TEXT);
      notice(text);
      if (!lists_read) setFailure({ key, text });
    } finally {
      if (current()) {
        stop_spinner_timer();
        setSpinner(false);
      }
    }
  }).current;

  // Quiet reloads come in floods: every batch of finished uploads of a backup run asks for one.
  // While a load is on its way they fold into one quiet load after it, rather than each
  // superseding the last, which would read and parse the whole listing again every time and let
  // none of them land.
  const running = useRef(0);
  const quiet_waiting = useRef(false);
  const load = useRef(async (quiet: boolean): Promise<void> => {
    if (quiet && running.current > 0) {
      quiet_waiting.current = true;
      return;
    }
    running.current += 1;
    try {
      await read_and_store(quiet);
    } finally {
      running.current -= 1;
    }
    if (running.current === 0 && quiet_waiting.current) {
      quiet_waiting.current = false;
      await load(true);
    }
  }).current;

  const key = listing_key(inputs.route, inputs.folderId, inputs.query);
  const shown = route_is_listed(listed, inputs.route, key);
  const listing: Listing = shown
    ? { state: "shown" }
    : failure !== null && failure.key === key
      ? { state: "failed", text: failure.text }
      : { state: "pending" };
  return {
    browse: shown ? browse : null,
    files: shown ? files : [],
    folders: shown ? folders : [],
    sharedWithMe: shown ? sharedWithMe : [],
    usage: figuresOf.account === inputs.account ? figuresOf.usage : null,
    breakdown: figuresOf.account === inputs.account ? figuresOf.breakdown : null,
    spinner,
    listing,
    folderShown: inputs.route !== "files" || listed.folder === inputs.folderId,
    importPending,
    set_import_pending: setImportPending,
    load_list: load,
    knownFolders: known.account === inputs.account ? known.folders : NO_FOLDERS,
    forget_signed_out: () => {
      generation.current += 1;
      figures_generation.current += 1;
      figures.cancel();
      stop_spinner_timer();
      setSpinner(false);
      setBrowse(null);
      setFiles([]);
      known.folders = new Map();
      // The folder last seen stays the place uploads go to once signed in again.
      setListed((keys) => ({ ...NOTHING_LISTED, folder: keys.folder }));
      setFailure(null);
    },
  };
}

// While an import is pending, the next focus of the window reloads the list once.
export function use_import_focus(list: FileList): void {
  const { importPending, set_import_pending, load_list } = list;
  useEffect(() => {
    if (!importPending) return;
    const on_focus = (): void => {
      set_import_pending(false);
      void load_list(false);
    };
    window.addEventListener("focus", on_focus);
    return () => window.removeEventListener("focus", on_focus);
  }, [importPending]);
}

// One load 200 ms after the triggers last changed, so typing in the search box loads once. A
// session that ends, by sign-out or by the service's refusal, takes its lists along.
export function use_list_timer(list: FileList, inputs: ListInputs, user: unknown): void {
  useEffect(() => {
    if (!user) list.forget_signed_out();
    const timer = setTimeout(() => void list.load_list(false), LOAD_DELAY_MS);
    return () => clearTimeout(timer);
  }, [user, inputs.route, inputs.folderId, inputs.query]);
}

// While signed in, every focus of the window reloads quietly.
export function use_focus_reload(list: FileList, user: unknown): void {
  useEffect(() => {
    if (!user) return;
    const on_focus = (): void => void list.load_list(true);
    window.addEventListener("focus", on_focus);
    return () => window.removeEventListener("focus", on_focus);
  }, [user]);
}
