// Backup sources and the last status of each, as the host reports them.
import { useEffect, useState } from "react";
import { list_backup_sources } from "../../lib/host/bridge";
import { on_backup_status } from "../../lib/host/events";
import type { BackupSource, BackupStatus } from "../../lib/host/records";

export interface Backups {
  sources: BackupSource[];
  status: Map<string, BackupStatus>;
  set_sources: (sources: BackupSource[]) => void;
  set_status: (update: (status: Map<string, BackupStatus>) => Map<string, BackupStatus>) => void;
}

export function use_backups(): Backups {
  const [sources, setSources] = useState<BackupSource[]>([]);
  const [status, setStatus] = useState<Map<string, BackupStatus>>(() => new Map());
  return { sources, status, set_sources: setSources, set_status: setStatus };
}

export function use_backup_sources(backups: Backups, user: unknown): void {
  useEffect(() => {
    if (!user) return;
    let live = true;
    list_backup_sources().then((sources) => live && backups.set_sources(sources), () => undefined);
    return () => {
      live = false;
    };
  }, [user]);
}

export function use_backup_events(backups: Backups): void {
  useEffect(() => {
    let live = true;
    let stop: (() => void) | null = null;
    on_backup_status((status) => {
      const id = String(status.id ?? "");
      backups.set_status((map) => new Map(map).set(id, status));
    }).then((unsubscribe) => (live ? (stop = unsubscribe) : unsubscribe()), () => undefined);
    return () => {
      live = false;
      stop?.();
    };
  }, []);
}
