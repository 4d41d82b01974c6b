# The Windows OCR script: recognises the text of an image with Windows.Media.Ocr and writes it to
# standard output, one recognised line per line, top to bottom.
# Usage: powershell -File windows_ocr.ps1 -Ruta IMAGE -Idioma es
param(
    [Parameter(Mandatory = $true)][string]$Ruta,
    [string]$Idioma = "es"
)
$ErrorActionPreference = "Stop"

# The agent reads both streams as UTF-8; the console's own code page (OEM, or none at all
# without a console) would garble every accent, so the bytes are written directly.
function Escribir([System.IO.Stream]$flujo, [string]$texto) {
    $bytes = [System.Text.Encoding]::UTF8.GetBytes($texto)
    $flujo.Write($bytes, 0, $bytes.Length)
    $flujo.Flush()
}

function Fallar([string]$mensaje) {
    Escribir ([Console]::OpenStandardError()) ($mensaje + [Environment]::NewLine)
    exit 1
}

try {
    Add-Type -AssemblyName System.Runtime.WindowsRuntime
    $null = [Windows.Storage.StorageFile, Windows.Storage, ContentType = WindowsRuntime]
    $null = [Windows.Media.Ocr.OcrEngine, Windows.Foundation, ContentType = WindowsRuntime]
    $null = [Windows.Graphics.Imaging.BitmapDecoder, Windows.Foundation, ContentType = WindowsRuntime]
} catch {
    Fallar "Este Windows no tiene Windows.Media.Ocr: $($_.Exception.Message)"
}

# The WinRT calls are asynchronous; this waits for one with the .NET bridge.
$asTask = [System.WindowsRuntimeSystemExtensions].GetMethods() | Where-Object {
    $_.Name -eq 'AsTask' -and $_.GetParameters().Count -eq 1 -and
    $_.GetParameters()[0].ParameterType.Name -eq 'IAsyncOperation`1'
} | Select-Object -First 1
function Esperar($operacion, [Type]$tipo) {
    $tarea = $asTask.MakeGenericMethod($tipo).Invoke($null, @($operacion))
    $tarea.Wait(-1) | Out-Null
    $tarea.Result
}

$completa = [System.IO.Path]::GetFullPath((Join-Path (Get-Location).Path $Ruta))
if (-not (Test-Path -LiteralPath $completa -PathType Leaf)) { Fallar "No existe: $Ruta" }

$lengua = New-Object Windows.Globalization.Language $Idioma
if (-not [Windows.Media.Ocr.OcrEngine]::IsLanguageSupported($lengua)) {
    $motor = [Windows.Media.Ocr.OcrEngine]::TryCreateFromUserProfileLanguages()
} else {
    $motor = [Windows.Media.Ocr.OcrEngine]::TryCreateFromLanguage($lengua)
}
if ($null -eq $motor) { Fallar "Windows no tiene el reconocimiento de texto para el idioma $Idioma instalado" }

try {
    $archivo = Esperar ([Windows.Storage.StorageFile]::GetFileFromPathAsync($completa)) ([Windows.Storage.StorageFile])
    $flujo = Esperar ($archivo.OpenAsync([Windows.Storage.FileAccessMode]::Read)) ([Windows.Storage.Streams.IRandomAccessStream])
    $decodificador = Esperar ([Windows.Graphics.Imaging.BitmapDecoder]::CreateAsync($flujo)) ([Windows.Graphics.Imaging.BitmapDecoder])
    $imagen = Esperar ($decodificador.GetSoftwareBitmapAsync()) ([Windows.Graphics.Imaging.SoftwareBitmap])
    $resultado = Esperar ($motor.RecognizeAsync($imagen)) ([Windows.Media.Ocr.OcrResult])
} catch {
    Fallar "No se pudo leer la imagen ${Ruta}: $($_.Exception.Message)"
}

# Lines come top to bottom; each line's words are joined as the engine gives them.
$lineas = @($resultado.Lines | Sort-Object { $_.Words[0].BoundingRect.Y } | ForEach-Object { $_.Text })
if ($lineas.Count -gt 0) {
    Escribir ([Console]::OpenStandardOutput()) (($lineas -join [Environment]::NewLine) + [Environment]::NewLine)
}
exit 0
