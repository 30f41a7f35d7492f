import { invoke } from "../ipc";

export interface Profile {
  id: string;
  name: string;
  baseUrl: string;
  username: string;
  lastConnectedAt: string | null;
  diskCapacityBytes: number | null;
  statsRangeDays: number;
}

export function listProfiles(): Promise<Profile[]> {
  return invoke<Profile[]>("list_profiles");
}
