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

/** What the profile form sends; the native side trims and checks the texts. */
export interface ProfileInput {
  name: string;
  baseUrl: string;
  username: string;
  diskCapacityBytes: number | null;
}

export function listProfiles(): Promise<Profile[]> {
  return invoke<Profile[]>("list_profiles");
}

export function createProfile(input: ProfileInput): Promise<Profile> {
  return invoke<Profile>("create_profile", { input });
}

export function updateProfile(id: string, input: ProfileInput): Promise<Profile> {
  return invoke<Profile>("update_profile", { id, input });
}

export function deleteProfile(id: string): Promise<null> {
  return invoke<null>("delete_profile", { id });
}
