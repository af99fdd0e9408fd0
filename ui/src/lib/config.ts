// The service's API base, compiled in from the same setting as the host's.
export const API_BASE: string = import.meta.env.VITE_API_BASE ?? "http://127.0.0.1:47800/api";
