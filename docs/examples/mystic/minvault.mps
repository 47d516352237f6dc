// Runs the Minvault door for the caller and applies the minutes it moved to the
// caller's time. Written from Mystic's MPL documentation and not run here.
//
// Menu command: GX with the data "minvault". The door runs with
// MINVAULT_HANDBACK=result and writes minvault.res into the drop-file directory
// (here the node's temp directory) with the line "net=<minutes>", signed.

Uses CFG, USER;

Var
  F       : File;
  Line    : String;
  Net     : Integer;
  ResName : String;

Begin
  ResName := CfgTempPath + 'minvault.res';
  If FileExist(ResName) Then FileErase(ResName);

  // The door: DOOR32.SYS in the node's temp directory, the configuration named on
  // the command line; the wrapper sets MINVAULT_HANDBACK=result.
  MenuCmd('D3', '/opt/minvault/run-minvault.sh %N');

  Net := 0;
  If FileExist(ResName) Then Begin
    fAssign(F, ResName, 66);
    fReset(F);
    While Not fEof(F) Do Begin
      fReadLn(F, Line);
      If Copy(Line, 1, 4) = 'net=' Then Net := Str2Int(Copy(Line, 5, 10));
    End;
    fClose(F);
    FileErase(ResName);
  End;

  If Net <> 0 Then SetUserTime(GetUserTime + Net);
End.
